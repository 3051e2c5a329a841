import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'

// One module script and one style sheet: the host embeds the build and lists the
// script's digest in the page policy, so no inline or split chunks are wanted.
export default defineConfig({
  base: '/',
  plugins: [vue()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    // TILLORA_WEB_DIST lets parallel builds (several back-end ports) keep their own output.
    outDir: process.env.TILLORA_WEB_DIST || 'dist',
    emptyOutDir: true,
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rolldownOptions: { output: { codeSplitting: false } },
    // The one chunk is the whole page by design (see above); its size says nothing here.
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
    // No unit test waits for a time; these bounds only end one that hangs. A machine busy
    // with other builds can starve a test, a hook or the close of a worker of its work for
    // many times its quiet length: the files against the loopback back end, a few seconds
    // on a quiet machine, passed a minute at load 80.
    testTimeout: 300_000,
    hookTimeout: 300_000,
    teardownTimeout: 300_000,
    // Each file gets a fresh worker, which must say it has started (process spawned, DOM
    // environment loaded) within a minute that Vitest fixes and no setting changes, and the
    // main process, which serves every worker its modules, must read that answer within it
    // too. A worker for every core, on a machine shared with other builds, let the starts
    // and the main process's backlog run past the minute and lost whole files; half the
    // cores keep both short.
    maxWorkers: '50%',
  },
})
