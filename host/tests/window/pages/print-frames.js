// What the print service does for each copy: a hidden frame, the receipt written into it,
// 150 ms, the frame's print(), the frame removed 1.5 s later.
import { log, sleep } from './probe.js';

const receipt = (copy) => `<!DOCTYPE html><html><head><meta charset="utf-8"><style>
@page { size: 72mm 297mm; margin: 0; }
body { font-family: sans-serif; font-size: 12px; }
</style></head><body><p>TILLORA RECEIPT COPY ${copy}</p><p>Total due 3,950.00</p></body></html>`;

(async () => {
  for (let copy = 1; copy <= 3; copy += 1) {
    const frame = document.createElement('iframe');
    frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
    document.body.appendChild(frame);
    const doc = frame.contentWindow.document;
    doc.open();
    doc.write(receipt(copy));
    doc.close();
    await sleep(150);
    frame.contentWindow.focus();
    frame.contentWindow.print();
    await log('copy ' + copy + ' sent');
    await sleep(1500);
    frame.src = 'about:blank';
    frame.remove();
  }
  await log('frames done');
})();
