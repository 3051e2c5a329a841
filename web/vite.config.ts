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
    // No unit test waits for a time; this bound only ends one that hangs. A machine busy
    // with other builds can starve a test of a second's work for far longer than 5 s.
    testTimeout: 60_000,
  },
})
