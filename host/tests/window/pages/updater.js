// The updater through the page's two services, against a loopback manifest server whose
// answers change with each request; the last installation ends the process.
import { host, log } from './probe.js';

const show = (value) => JSON.stringify(value);
async function step(label, call) {
  try {
    await log(label + ' -> ' + show(await call()));
  } catch (e) {
    await log(label + ' rejected ' + show(e));
  }
}
const check = () => host.service('updater.check', {});
const install = () => host.service('updater.install', {});

(async () => {
  try {
    await host.listen('update-status', (e) => log('status ' + e.payload.status + (e.payload.error ? ': ' + e.payload.error : '')));
    await step('install without offer', install);
    // Both wait at once; each is settled by the answer to its own request.
    await Promise.all([step('check one', check), step('check two', check)]);
    await step('check failing', check);
    await step('install other key', install);
    await step('check newer', check);
    await log('installing');
    await step('install', install);
  } catch (e) {
    await log('probe failed: ' + String(e && e.stack ? e.stack : e));
  }
  await host.invoke('app_quit');
})();
