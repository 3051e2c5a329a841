// Every way a document asks the engine to reach a host ahead of a load: resource hints in the
// top document and in a printed receipt (its frame and the print view), a link the till refuses
// to open in a new window and one it refuses to follow. Each kind aims at its own loopback port,
// none of which the page's policy lists. Last, a request the policy allows: once it has arrived,
// whatever the earlier asks would have opened has been opened.
import { host, log, run, sleep } from './probe.js';

const query = new URLSearchParams(location.search);
const origin = (name) => 'http://127.0.0.1:' + query.get(name);

const hints = (target) =>
  ['preconnect', 'dns-prefetch', 'prefetch']
    .map((rel) => `<link rel="${rel}" href="${origin(target === 'receipt' ? 'receipt' : rel)}/${rel}">`)
    .join('');

function click(href, target) {
  const link = document.createElement('a');
  link.href = href;
  if (target) link.target = target;
  link.textContent = href;
  document.body.appendChild(link);
  link.click();
}

run(async () => {
  const outcomes = [];
  await host.listen('silent-print-finished', (record) => outcomes.push(record.payload));

  document.head.insertAdjacentHTML('beforeend', hints('top'));
  click(origin('blank') + '/blank', '_blank');
  click(origin('navigation') + '/navigation');

  const frame = document.createElement('iframe');
  frame.name = 'tillora-print-1';
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
  document.body.appendChild(frame);
  frame.contentWindow.document.open();
  frame.contentWindow.document.write(`<!DOCTYPE html><html><head><meta charset="utf-8">${hints('receipt')}</head>` +
    '<body><p>CONNECTION RECEIPT</p></body></html>');
  frame.contentWindow.document.close();
  const job = await frame.contentWindow.print();
  while (!outcomes.some((o) => o.job === job)) await sleep(50);
  await log('receipt printed -> ' + outcomes.find((o) => o.job === job).printed);

  try {
    await fetch(origin('allowed') + '/control');
  } catch {
    // The counting listener hangs up without an answer.
  }
  await log('connections probe done');
});
