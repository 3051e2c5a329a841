// How the browser tests start Chromium (kept apart so the global setup can check the path
// without loading the test-side helpers).
export const CHROMIUM_PATH = process.env.TILLORA_CHROMIUM ?? '/usr/bin/chromium'

export const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
]

export const VIEWPORT = { width: 1200, height: 800 }
