import { host, log, run, sleep } from './probe.js';

const show = (value) => JSON.stringify(value);
async function step(name, call) {
  try {
    await log(name + ' -> ' + show(await call()));
  } catch (e) {
    await log(name + ' rejected ' + show(e));
  }
}

run(async () => {
  await step('app_ready', () => host.invoke('app_ready'));
  await step('unknown', () => host.invoke('App_ready', {}));
  await step('missing key', () => host.invoke('log_print_step', {}));
  await step('unencodable', () => host.invoke('log_print_step', { message: 10n }));
  // Text cut inside an emoji: a lone surrogate, answered like any other text.
  await step('lone surrogate', () => host.invoke('log_print_step', { message: 'cut x\ud800' }));
  await step('reserved members', () => host.invoke('app_ready', { cmd: 'app_quit', callback: 'x', error: -1 }));
  await step('app.name', () => host.service('app.name'));
  await step('app.version', () => host.service('app.version'));
  await step('path.appDataDir', () => host.service('path.appDataDir'));
  await step('fs.copyFile', () => host.service('fs.copyFile', { from: 'a', to: 'b' }));
  await step('event.listen without handler', () => host.service('event.listen', { event: 'x' }));
  await step('bad event name', () => host.emit('no spaces', 1));

  const seen = [];
  const stop = await host.listen('probe-event', (e) => seen.push([e.event, typeof e.id, e.payload]));
  let onceCalls = 0;
  await host.once('probe-event', () => { onceCalls += 1; });
  await host.emit('probe-event', { n: 1 });
  await host.emit('probe-event', 'two');
  await sleep(100);
  stop();
  await host.emit('probe-event', { n: 3 });
  await sleep(200);
  await log('events -> ' + show(seen) + ' once ' + onceCalls);

  // What reaches a listener is what JSON.parse makes of the payload: a "__proto__" member stays
  // a member, and quotes, backslashes, template marks and characters beyond ASCII stay as sent.
  const odd = JSON.parse('{"__proto__":{"polluted":true},"t":"\u00e9\ud83d\ude00\u2028`${x}\\\\\\"\'"}');
  const heard = await new Promise((resolve, reject) => {
    host.once('probe-odd', (e) => resolve(e.payload)).then(() => host.emit('probe-odd', odd)).catch(reject);
  });
  await log('odd payload -> ' + show(Object.getOwnPropertyNames(heard)) + ' ' +
    (Object.getPrototypeOf(heard) === Object.prototype) + ' ' + (heard.t === odd.t) + ' ' + show(heard.__proto__));

  // The relay of a print job: an event emitted by a command running on a worker thread.
  const payload = await new Promise((resolve, reject) => {
    host.once('print-receipt-silent', (e) => resolve(e.payload))
      .then(() => host.invoke('print_receipt_silent', { htmlContent: '<p>receipt</p>', settings: { copies: 2 } }))
      .catch(reject);
  });
  await log('relay -> ' + show(payload));

  let replaced = false;
  try { window.__TILLORA_HOST__ = {}; } catch { replaced = window.__TILLORA_HOST__ !== host; }
  await log('host replaceable -> ' + (replaced || window.__TILLORA_HOST__ !== host));
  await log('key visible -> ' + JSON.stringify(host).includes('key'));
  // A page-defined toJSON sees the arguments of a call, never the key.
  const seenByToJSON = [];
  Object.prototype.toJSON = function () { seenByToJSON.push(Object.keys(this).join(',')); return this; };
  String.prototype.toJSON = function () { seenByToJSON.push('string ' + this); return String(this); };
  await host.invoke('app_ready', { probe: 1 }).catch(() => {});
  delete Object.prototype.toJSON;
  delete String.prototype.toJSON;
  await log('toJSON saw -> ' + JSON.stringify(seenByToJSON.filter((k) => /[0-9a-f]{32}|key/.test(k))));
  await sleep(50);
  const left = Object.getOwnPropertyNames(window).filter((n) => /^_\d+$/.test(n));
  // Every answered call and every stopped listener took its functions with it.
  await log('one-shot globals left -> ' + left.length);
  await log('bridge probe done');
});
