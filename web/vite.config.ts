import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// One module script and one style sheet: the host embeds the build and lists the
// script's digest in the page policy, so no inline or split chunks are wanted.
export default defineConfig({
  base: '/',
  plugins: [vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rolldownOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
  },
})
