// The shell's page-side services through the real bridge: files within the scope, folders,
// refused services, window queries, the program rule, spawned programs, the opener,
// notifications, dialogs and the HTTP service. Ends with process.exit(3).
import { host, log, sleep } from './probe.js';

const params = new URLSearchParams(location.search);
const backend = 'http://127.0.0.1:' + params.get('backend');
const other = 'http://127.0.0.1:' + params.get('other');
const show = (value) => JSON.stringify(value);
const service = (name, args) => host.service(name, args);
async function step(label, call) {
  try {
    await log(label + ' -> ' + show(await call()));
  } catch (e) {
    await log(label + ' rejected ' + show(e));
  }
}
const appData = (extra) => Object.assign({ base: 'appData' }, extra);

async function files() {
  await step('exists before', () => service('fs.exists', appData({ path: 'cached-images' })));
  await step('createDir', () => service('fs.createDir', appData({ path: 'cached-images', recursive: true })));
  await step('exists after', () => service('fs.exists', appData({ path: 'cached-images' })));
  await step('createDir again', () => service('fs.createDir', appData({ path: 'cached-images', recursive: true })));
  await step('createDir parents missing', () => service('fs.createDir', appData({ path: 'a/b/c' })));
  await step('createDir nested', () => service('fs.createDir', appData({ path: 'a/b/c', recursive: true })));
  await step('writeText', () => service('fs.writeText', appData({ path: 'cached-images/note.txt', contents: 'h\u00e9llo' })));
  await step('readText', () => service('fs.readText', appData({ path: 'cached-images/note.txt' })));
  await step('writeBytes', () => service('fs.writeBytes', appData({ path: 'cached-images/b.bin', data: [0, 255, 10] })));
  await step('readBytes', () => service('fs.readBytes', appData({ path: 'cached-images/b.bin' })));
  await step('bad bytes', () => service('fs.writeBytes', appData({ path: 'cached-images/c.bin', data: [256] })));
  await step('readDir', () => service('fs.readDir', appData({ path: 'cached-images' })));
  await step('exists outside', () => service('fs.exists', appData({ path: '../outside.txt' })));
  await step('createDir outside', () => service('fs.createDir', appData({ path: '../escape', recursive: true })));
  await step('write outside', () => service('fs.writeText', appData({ path: '../../outside/new.txt', contents: 'x' })));
  await step('linked out', () => service('fs.readText', appData({ path: 'link-out' })));
  await step('relative without base', () => service('fs.exists', { path: 'cached-images' }));
  await step('unknown base', () => service('fs.exists', { path: 'x', base: 'home' }));
  const dir = await service('path.appDataDir');
  const outside = dir.replace(/data\/com\.tillora\.app\/$/, 'outside/');
  // Pictures anywhere may be read; nothing outside the application-data folder is written.
  await step('read picture outside', () => service('fs.readText', { path: outside + 'picture.png' }));
  await step('write picture outside', () => service('fs.writeText', { path: outside + 'new.png', contents: 'x' }));
  await step('read text outside', () => service('fs.readText', { path: outside + 'secret.txt' }));
  await step('absolute inside', () => service('fs.exists', { path: dir + 'cached-images/note.txt' }));
}

async function folders() {
  for (const name of ['appDataDir', 'appLocalDataDir', 'resourceDir', 'homeDir', 'tempDir'])
    await step('path.' + name, () => service('path.' + name));
}

async function refused() {
  for (const name of ['fs.copyFile', 'fs.remove', 'fs.removeDir', 'fs.removeFile', 'fs.rename', 'window.setTitle',
    'window.setSize', 'window.setPosition', 'window.minimize', 'window.maximize', 'window.hide', 'window.show',
    'window.setFullscreen', 'window.startDragging', 'app.hide', 'app.show', 'os.platform', 'clipboard.readText'])
    await step('refused ' + name, () => service(name, {}));
}

async function windowQueries() {
  for (const name of ['innerSize', 'scaleFactor', 'isMaximized', 'isMinimized', 'isFullscreen', 'isVisible'])
    await step('window.' + name, () => service('window.' + name));
  for (const name of ['outerSize', 'innerPosition', 'outerPosition', 'isFocused', 'center', 'setFocus'])
    await step('window.' + name + ' kind', async () => typeof (await service('window.' + name)));
}

async function programs() {
  for (const name of ['cmd', 'reg', 'msiexec', 'type'])
    await step('run ' + name, () => service('shell.run', { program: name, args: ['/c', 'echo'] }));
  await step('run not a list', () => service('shell.run', { program: 'powershell', args: '-Command x' }));
  await step('run extra argument', () => service('shell.run', { program: 'powershell', args: ['-Command', 'x', 'y'] }));
  // The rule's fixed texts replace whatever the page sends at their positions.
  await step('run powershell', () => service('shell.run', { program: 'powershell', args: ['-Command', 'Remove-Item C:\\'] }));

  const events = [];
  let ended;
  const done = new Promise((resolve) => { ended = resolve; });
  const handler = 4000000001;
  window['_' + handler] = (record) => {
    events.push(record);
    if (record.event === 'Terminated') ended();
  };
  const pid = await service('shell.spawn', { program: 'powershell', args: ['-Command', ''], onEvent: handler });
  await step('spawn pid kind', async () => typeof pid);
  await step('write', () => service('shell.write', { pid, data: 'hello\n' }));
  await done;
  await log('spawn events -> ' + show(events));
  await step('write after end', () => service('shell.write', { pid, data: 'x' }));

  const killed = [];
  let stopped;
  const over = new Promise((resolve) => { stopped = resolve; });
  window['_' + (handler + 1)] = (record) => {
    killed.push(record);
    if (record.event === 'Terminated') stopped();
  };
  const second = await service('shell.spawn', { program: 'powershell', args: ['-Command', ''], onEvent: handler + 1 });
  await step('kill', () => service('shell.kill', { pid: second }));
  await over;
  await log('killed last -> ' + show(killed[killed.length - 1]));
  await step('kill unknown', () => service('shell.kill', { pid: 1 }));
  await step('spawn refused', () => service('shell.spawn', { program: 'sh', args: [], onEvent: handler }));
  // Still running when the page ends the process.
  window['_' + (handler + 2)] = () => {};
  const lingering = await service('shell.spawn', { program: 'powershell', args: ['-Command', ''], onEvent: handler + 2 });
  await step('linger', () => service('shell.write', { pid: lingering, data: 'linger\n' }));

  await step('open https', () => service('shell.open', { target: 'https://example.test/help' }));
  await step('open mailto', () => service('shell.open', { target: 'mailto:till@example.test' }));
  for (const target of ['file:///etc/passwd', 'javascript:alert(1)', '--help', 'https://ok.test/\n--evil'])
    await step('open refused ' + JSON.stringify(target), () => service('shell.open', { target }));
}

async function notifications() {
  await step('notification', () => service('notification.send', { title: 'Till', body: 'Ready\nfake line' }));
}

async function dialogs() {
  await log('asking');
  await step('dialog.ask', () => service('dialog.ask', { message: 'Proceed?', title: 'Probe question' }));
}

async function requests() {
  await step('fetch', async () => {
    const r = await service('http.fetch', { url: backend + '/hello' });
    return [r.status, r.body, r.headers['x-probe']];
  });
  await step('fetch post', async () => {
    const r = await service('http.fetch', {
      url: backend + '/echo', method: 'post', headers: { 'X-Note': 'n1' }, body: 'payload' });
    return [r.status, r.body];
  });
  await step('fetch redirect', async () => {
    const r = await service('http.fetch', { url: backend + '/away' });
    return [r.status, r.headers.location === other + '/landed'];
  });
  await step('fetch outside', () => service('http.fetch', { url: other + '/landed' }));
  await step('fetch header injection', () =>
    service('http.fetch', { url: backend + '/hello', headers: { 'X-A': 'a\r\nX-B: b' } }));
}

(async () => {
  try {
    await files();
    await folders();
    await refused();
    await windowQueries();
    await programs();
    await notifications();
    await requests();
    await dialogs();
  } catch (e) {
    await log('probe failed: ' + String(e && e.stack ? e.stack : e));
  }
  await log('services probe done');
  await sleep(50);
  await service('process.exit', { code: 3 });
})();
