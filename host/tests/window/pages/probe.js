// Shared by the probe pages: results go to the host's standard output through the real bridge.
export const host = window.__TILLORA_HOST__;
export const log = (message) => host.invoke('log_print_step', { message });
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const quit = () => host.invoke('app_quit');
export async function run(body) {
  try {
    await body();
  } catch (e) {
    await log('probe failed: ' + String(e && e.stack ? e.stack : e));
  }
  await quit();
}
