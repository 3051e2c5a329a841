// Figures for the benchmark script: when the page loaded and the bridge round trip of app_ready.
// The page clock is coarse (1 ms), so the mean over the batch is reported beside the median and
// the 99th percentile. At the end the page waits a moment for the script to read the memory.
import { host, log, run, sleep } from '/probe.js';

const loaded = new Promise((resolve) => {
  if (document.readyState === 'complete') resolve();
  else window.addEventListener('load', () => resolve(), { once: true });
});

run(async () => {
  await loaded;
  await log('BENCH load-epoch-ms ' + Math.round(performance.timeOrigin + performance.now()));
  const times = [];
  const batchStart = performance.now();
  for (let i = 0; i < 1000; i++) {
    const start = performance.now();
    await host.invoke('app_ready');
    times.push(performance.now() - start);
  }
  const total = performance.now() - batchStart;
  times.sort((a, b) => a - b);
  await log('BENCH app_ready-median-ms ' + times[500].toFixed(3));
  await log('BENCH app_ready-mean-ms ' + (total / 1000).toFixed(3));
  await log('BENCH app_ready-p99-ms ' + times[989].toFixed(3));
  await log('BENCH mark end');
  await sleep(1500);
});
