// The page's lint: the Vue and TypeScript recommended sets, no import circles, no prop
// written by its component, no export that nothing imports, and no console line but
// through the logging funnel.
import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import pluginVue from 'eslint-plugin-vue'
import { importX } from 'eslint-plugin-import-x'
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript'
import globals from 'globals'

// Each layer with the layers above it, which it may not import.
const LAYERS = [['components', 'App.vue', 'main.ts', 'testing'], ['composables', 'flows'], ['stores'], ['services'], ['records', 'receipts'], ['utils']]
function layerZones() {
  return LAYERS.slice(1).map((layer, i) => ({
    target: layer.map((dir) => `src/${dir}`),
    from: LAYERS.slice(0, i + 1).flat().map((dir) => `src/${dir}`),
    message: `the page's layers run downward only (${LAYERS.map((l) => l.join('/')).join(' > ')})`,
  }))
}

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', '**/*.d.ts', 'public/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      // The components' scripts are TypeScript, also where the import rules read them.
      parserOptions: { parser: tseslint.parser },
    },
    plugins: { 'import-x': importX },
    settings: {
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: './tsconfig.json' })],
      'import-x/extensions': ['.ts', '.js', '.mjs', '.vue'],
      // Imports are followed through the components too, parsed as the lint parses them.
      'import-x/parsers': { 'vue-eslint-parser': ['.vue'] },
    },
    rules: {
      'import-x/no-cycle': 'error',
      // The page's layers, top to bottom: components, then composables and flows, stores,
      // services, records and receipts, utils. An import never runs back up.
      'import-x/no-restricted-paths': ['error', { basePath: import.meta.dirname, zones: layerZones() }],
      'vue/no-mutating-props': 'error',
      // Unused exports are looked for over the page's sources, with the tests and
      // benchmarks counting as users.
      'import-x/no-unused-modules': ['error', { unusedExports: true, src: ['src/**', 'tests/**', 'bench/**'] }],
      // Template layout is the formatter's business, not the lint's.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      // The screens keep the one-word names the rest of the system calls them by.
      'vue/multi-word-component-names': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // One way to each kind of dialog: alerts through services/dialogs.ts, Bootstrap
      // dialogs through the settled modal (a bare one keeps the keyboard after a fast close).
      'no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'sweetalert2', message: 'Open alerts through @/services/dialogs.' },
            { name: 'bootstrap', importNames: ['Modal'], message: 'Use components/BootstrapModal.vue.' },
          ],
        },
      ],
    },
  },
  {
    // The two places that may reach the dialog libraries, and the tests that drive them.
    files: ['src/services/dialogs.ts', 'src/components/settledModal.ts', 'tests/**', 'bench/**'],
    rules: { 'no-restricted-imports': 'off' },
  },
  {
    // Every console line goes through utils/log.ts, which writes an error or any other
    // object as its description: a whole axios error carries its request and the body.
    files: ['src/**'],
    rules: { 'no-console': 'error' },
  },
  {
    files: ['src/utils/log.ts'],
    rules: { 'no-console': 'off' },
  },
  {
    // Entry points, configs and test files are used by their runners, not by imports.
    files: ['src/main.ts', '*.config.ts', '*.config.js', 'tests/**', 'bench/**'],
    rules: { 'import-x/no-unused-modules': ['error', { unusedExports: false }] },
  },
  {
    // Tests reach into records of any shape and stand in for objects with their own `this`.
    files: ['tests/**'],
    rules: { '@typescript-eslint/no-explicit-any': 'off', '@typescript-eslint/no-this-alias': 'off' },
  },
  {
    // The host stand-in's parts are plain script, composed into one injected script; its catch blocks
    // drop what they catch on purpose.
    files: ['tests/fakes/hostStandIn/*.js'],
    languageOptions: { sourceType: 'script' },
    rules: { '@typescript-eslint/no-unused-vars': ['error', { caughtErrors: 'none' }] },
  },
)
