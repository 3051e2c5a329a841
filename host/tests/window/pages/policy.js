// Pictures through the asset scheme, remote pictures and requests to a host outside the policy.
import { host, log, run } from './probe.js';

const other = 'http://127.0.0.1:' + new URLSearchParams(location.search).get('other');

function load(src) {
  return new Promise((resolve) => {
    const img = new Image();
    const timer = setTimeout(() => resolve('timeout'), 5000);
    img.onload = () => { clearTimeout(timer); resolve('loaded ' + img.naturalWidth + 'x' + img.naturalHeight); };
    img.onerror = () => { clearTimeout(timer); resolve('failed'); };
    img.src = src;
    document.body.appendChild(img);
  });
}

run(async () => {
  const dir = await host.service('path.appDataDir');
  const home = dir.replace(/data\/com\.tillora\.app\/$/, '');
  const cases = {
    'cached png': dir + 'cached-images/store-logo.png',
    'gif inside': dir + 'cached-images/anim.gif',
    'png outside': home + 'outside/pic.png',
    'jpeg outside': home + 'outside/pic.jpeg',
    'gif outside': home + 'outside/pic.gif',
    'gif through dot-dot': dir + '../../outside/pic.gif',
    'gif behind a png link': dir + 'cached-images/link.png',
    'missing png': dir + 'cached-images/missing.png',
    'fifo png': dir + 'cached-images/fifo.png',
  };
  for (const [label, path] of Object.entries(cases)) await log(label + ' -> ' + (await load(host.assetUrl(path))));
  try {
    await host.service('fs.readText', { path: dir + 'cached-images/fifo.png' });
    await log('fifo read -> resolved');
  } catch (e) {
    await log('fifo read -> rejected ' + JSON.stringify(e));
  }
  await log('asset url form -> ' + host.assetUrl('/a b/c.png'));
  await log('remote picture -> ' + (await load(other + '/remote.png')));
  let reached = 'blocked';
  try {
    await fetch(other + '/data');
    reached = 'reached';
  } catch {}
  await log('fetch fourth host -> ' + reached);
  await log('asset probe done');
});
