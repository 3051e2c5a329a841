// Many bridge calls, sixteen at a time, with marks on standard output before and after, so that
// the benchmark script can read the host's memory at both ends.
import { host, log, run, sleep } from '/probe.js';

const calls = Number(new URLSearchParams(location.search).get('calls') || 100000);
const inFlight = 16;

async function burst(count) {
  for (let done = 0; done < count; done += inFlight) {
    const batch = [];
    for (let k = 0; k < inFlight && done + k < count; k++) batch.push(host.invoke('app_ready'));
    await Promise.all(batch);
  }
}

run(async () => {
  await burst(10000);  // the host's own start-up allocations settle first
  await log('BENCH mark before');
  await sleep(1500);
  const start = performance.now();
  await burst(calls);
  await log('BENCH bridge-calls ' + calls + ' in-ms ' + Math.round(performance.now() - start));
  await log('BENCH mark after');
  await sleep(1500);
});
