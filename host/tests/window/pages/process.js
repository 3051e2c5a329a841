// First run: the program rule without any powershell, then a relaunch asked for twice. The
// new process finds the marker the first one left and closes its window.
import { host, log } from './probe.js';

const appData = (extra) => Object.assign({ base: 'appData' }, extra);

(async () => {
  try {
    if (!(await host.service('fs.exists', appData({ path: 'cached-images/relaunched' })))) {
      try {
        const out = await host.service('shell.run', { program: 'powershell', args: ['-Command', 'x'] });
        await log('run without powershell -> ' + JSON.stringify(out));
      } catch (e) {
        await log('run without powershell rejected ' + JSON.stringify(e));
      }
      await host.service('fs.createDir', appData({ path: 'cached-images', recursive: true }));
      await host.service('fs.writeText', appData({ path: 'cached-images/relaunched', contents: '1' }));
      await log('relaunch asked twice');
      host.service('process.relaunch', {});
      host.service('process.relaunch', {});
    } else {
      await log('second run');
      await log('second run closing');
      await host.service('window.close', {});
    }
  } catch (e) {
    await log('probe failed: ' + String(e && e.stack ? e.stack : e));
    await host.invoke('app_quit');
  }
})();
