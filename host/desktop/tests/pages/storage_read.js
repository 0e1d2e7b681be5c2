const value = localStorage.getItem('tpv-selftest-persist');
return { ok: value === 'guardado-42', value };
