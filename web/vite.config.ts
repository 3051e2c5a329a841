import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'

// The icon font is asked for as the page is read, beside the script, not once the first
// screen's styles have met an icon: its block period keeps the icons of the login screen
// blank until it has come.
function preloadIconFont(): Plugin {
  return {
    name: 'preload-icon-font',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const font = Object.keys(context.bundle ?? {}).find((file) => /material-icons-[^/]*\.woff2$/.test(file))
        if (!font) return []
        const attrs = { rel: 'preload', href: `/${font}`, as: 'font', type: 'font/woff2', crossorigin: '' }
        return [{ tag: 'link', attrs, injectTo: 'head' }]
      },
    },
  }
}

// One module script, the chunks it imports later and one style sheet: the host embeds the
// build and lists every chunk's digest in the page policy, so no inline script is wanted.
export default defineConfig({
  base: '/',
  plugins: [vue(), preloadIconFont()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    // TILLORA_WEB_DIST lets parallel builds (several back-end ports) keep their own output.
    outDir: process.env.TILLORA_WEB_DIST || 'dist',
    emptyOutDir: true,
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // The first chunk holds the login screen and the stores behind every screen.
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
