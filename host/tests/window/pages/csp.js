import { log, run } from './probe.js';

run(async () => {
  await log('listed inline -> ' + (window.listedInlineRan === true));
  await log('unlisted inline -> ' + (window.unlistedInlineRan === true));
  document.getElementById('b').click();
  await log('handler attribute -> ' + (window.handlerAttributeRan === true));
  let evaluated = 'ran';
  try { (0, eval)('1 + 1'); } catch { evaluated = 'blocked'; }
  await log('eval -> ' + evaluated);
  let constructed = 'ran';
  try { new Function('return 1')(); } catch { constructed = 'blocked'; }
  await log('Function -> ' + constructed);
});
