import { defineConfig } from 'vitest/config'

// Browser tests: the built page (web/dist) in Debian's Chromium, driven by playwright-core,
// against the sample back end. One back end serves every file (its port is compiled into
// the build), so files run one after another.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.e2e.ts'],
    globalSetup: ['tests/e2e/globalSetup.ts'],
    setupFiles: ['tests/e2e/support/testBounds.ts'],
    // A poll waits for a state; the bound only ends a wait for one that never comes.
    expect: { poll: { timeout: 30_000 } },
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 30_000,
  },
})
