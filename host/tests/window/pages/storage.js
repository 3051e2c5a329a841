// First run: stores a token in IndexedDB and local storage. Later runs: read them back.
import { log, run } from './probe.js';

const request = (r) => new Promise((resolve, reject) => { r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });

run(async () => {
  const open = indexedDB.open('probe', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kv');
  const db = await request(open);
  const stored = await request(db.transaction('kv', 'readonly').objectStore('kv').get('token'));
  if (stored) {
    await log('indexeddb read ' + stored);
    await log('localstorage read ' + localStorage.getItem('token'));
    return;
  }
  const token = 't' + crypto.getRandomValues(new Uint32Array(1))[0];
  const write = db.transaction('kv', 'readwrite');
  write.objectStore('kv').put(token, 'token');
  await new Promise((resolve, reject) => { write.oncomplete = resolve; write.onerror = () => reject(write.error); });
  localStorage.setItem('token', token);
  await log('stored ' + token);
});
