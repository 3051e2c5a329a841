// A receipt that reaches for another origin in every way a document can (a stylesheet, an
// @import, an @font-face, a background, a picture, a frame), printed through a hidden frame;
// then the ways a script of the page could try to claim a print's outcome.
import { host, log, run, sleep } from './probe.js';

const other = 'http://127.0.0.1:' + new URLSearchParams(location.search).get('other');

const receipt = `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="${other}/sheet.css">
<style>
@import url("${other}/imported.css");
@font-face { font-family: Away; src: url("${other}/away.woff2"); }
@page { size: 72mm 200mm; margin: 0; }
body { font-family: Away, sans-serif; font-size: 12px; background: url("${other}/background.png"); }
</style></head><body><p>ESCAPE RECEIPT BODY</p><img src="${other}/picture.png" alt="">
<iframe src="${other}/frame.html"></iframe></body></html>`;

run(async () => {
  const outcomes = [];
  await host.listen('silent-print-finished', (record) => outcomes.push(record.payload));

  // A script of the page may not speak for the host.
  try {
    await host.emit('silent-print-finished', { job: 1, frame: 'x', printed: true, error: null });
    await log('forged outcome -> emitted');
  } catch (e) {
    await log('forged outcome -> refused: ' + String(e));
  }
  // Nor does a print request on the bridge's channel print anything.
  window.webkit.messageHandlers.tillora.postMessage(
    JSON.stringify({ kind: 'print', html: '<p>FORGED ON THE BRIDGE</p>', frame: 'tillora-print-1' }));

  const frame = document.createElement('iframe');
  frame.name = 'tillora-print-1';
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
  document.body.appendChild(frame);
  frame.contentWindow.document.open();
  frame.contentWindow.document.write(receipt);
  frame.contentWindow.document.close();
  await sleep(150);
  const job = await frame.contentWindow.print();
  await log('print answered -> ' + typeof job);
  while (!outcomes.some((o) => o.job === job)) await sleep(50);
  const mine = outcomes.find((o) => o.job === job);
  await log('outcome -> ' + JSON.stringify({ frame: mine.frame, printed: mine.printed, outcomes: outcomes.length }));
  await log('escape probe done');
});
