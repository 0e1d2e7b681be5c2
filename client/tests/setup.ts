// Gives jsdom a working IndexedDB so the browser adapter can be exercised in unit tests.
import "fake-indexeddb/auto";
