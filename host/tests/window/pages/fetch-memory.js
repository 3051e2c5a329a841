// One http.fetch of an answer as large as the service takes, once the test has noted what the
// processes hold before it (the back end answers /go then), and
// ends once it has noted what they held at most (/end).
import { host, log, run } from './probe.js';

const backend = 'http://127.0.0.1:' + new URLSearchParams(location.search).get('backend');

run(async () => {
  await log('fetch memory ready');
  await host.service('http.fetch', { url: backend + '/go' });
  const answer = await host.service('http.fetch', { url: backend + '/ceiling' });
  const body = answer.body;
  await log('fetched -> ' + body.length + ' ' + (body.length > 0 && body.charCodeAt(0) === 1 && body.charCodeAt(body.length - 1) === 1));
  await log('fetch memory done');
  await host.service('http.fetch', { url: backend + '/end' });
});
