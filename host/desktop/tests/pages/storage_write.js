localStorage.setItem('tpv-selftest-persist', 'guardado-42');
return { ok: localStorage.getItem('tpv-selftest-persist') === 'guardado-42' };
