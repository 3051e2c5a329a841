// One document printed through a hidden frame, as the print service prints it, and how the host
// says the job ended. ?doc=empty writes an empty receipt; any other value a short one.
import { host, log, run, sleep } from './probe.js';

const documents = {
  empty: '',
  receipt: '<!DOCTYPE html><html><head><meta charset="utf-8"><style>@page { size: 72mm 120mm; margin: 0; }</style>' +
    '</head><body><p>OUTCOME RECEIPT</p></body></html>',
};

run(async () => {
  const outcomes = [];
  await host.listen('silent-print-finished', (record) => outcomes.push(record.payload));
  const frame = document.createElement('iframe');
  frame.name = 'tillora-print-1';
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
  document.body.appendChild(frame);
  const doc = frame.contentWindow.document;
  doc.open();
  doc.write(documents[new URLSearchParams(location.search).get('doc')] ?? documents.receipt);
  doc.close();
  const job = await frame.contentWindow.print();
  while (!outcomes.some((o) => o.job === job)) await sleep(50);
  const mine = outcomes.find((o) => o.job === job);
  await log('outcome -> ' + JSON.stringify({ printed: mine.printed, error: mine.error }));
  await log('print outcome probe done');
});
