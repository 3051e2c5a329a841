// Ways a page could be carried away from the till: each must leave this page running (its later
// lines still reach the host) and send nothing to the other host. The frames the print service
// uses keep working.
import { host, log, run, sleep } from './probe.js';

const other = 'http://127.0.0.1:' + new URLSearchParams(location.search).get('other');

function frameLoads(setup) {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    const timer = setTimeout(() => resolve('timeout'), 5000);
    frame.onload = () => { clearTimeout(timer); resolve(frame.contentDocument ? 'loaded ' + frame.contentDocument.body.textContent : 'loaded'); };
    setup(frame);
    document.body.appendChild(frame);
  });
}

run(async () => {
  await log('srcdoc frame -> ' + (await frameLoads((f) => { f.srcdoc = '<p>inline receipt</p>'; })));
  await log('blank frame -> ' + (await frameLoads((f) => { f.src = 'about:blank'; })));
  const written = document.createElement('iframe');
  document.body.appendChild(written);
  written.contentWindow.document.open();
  written.contentWindow.document.write('<p>written receipt</p>');
  written.contentWindow.document.close();
  await log('written frame -> ' + written.contentDocument.body.textContent);

  await log('window.open -> ' + String(window.open(other + '/popup.html')));
  const link = document.createElement('a');
  link.href = other + '/link.html';
  link.target = '_blank';
  document.body.appendChild(link);
  link.click();
  await sleep(300);
  const top = document.createElement('a');
  top.href = other + '/top-link.html';
  document.body.appendChild(top);
  top.click();
  await sleep(300);
  location.href = other + '/page.html';
  await sleep(1000);
  await log('after location.href -> ' + location.href.startsWith('tillora://localhost/'));
  let heard = 0;
  await host.listen('probe-event', () => { heard += 1; });
  location.href = 'about:blank';
  await sleep(1000);
  await log('after about:blank -> ' + location.href.startsWith('tillora://localhost/'));
  await host.emit('probe-event', 1);
  await sleep(200);
  await log('listener kept -> ' + heard);
  await log('navigation probe done');
});
