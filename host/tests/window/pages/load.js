// Many bridge calls in a row, with marks on standard output before and after, so that the
// benchmark can read the host's memory at both ends.
import { host, log, run, sleep } from '/probe.js';

const params = new URLSearchParams(location.search);
const calls = Number(params.get('calls') || 100000);
const command = params.get('cmd') || 'app_ready';

run(async () => {
  for (let i = 0; i < 2000; i++) await host.invoke(command);
  await log('BENCH mark before');
  await sleep(1500);
  const start = performance.now();
  for (let i = 0; i < calls; i++) await host.invoke(command);
  await log('BENCH calls ' + calls + ' in-ms ' + Math.round(performance.now() - start));
  await log('BENCH mark after');
  await sleep(5000);
});
