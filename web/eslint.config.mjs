// Lint rules that catch faults (unused code, promises nobody awaits, awaits of
// non-promises, Vue template mistakes), not taste; formatting is Prettier's job.
import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'

const unusedVars = [
  'error',
  { args: 'after-used', argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true },
]

export default tseslint.config(
  {
    ignores: [
      'dist/**',
      'node_modules/**',
      '**/vendor/**',
      'qv-3dbook-runtime/preview-host/scripts/**',
      '**/*.bundle.js',
      'tests/browser/lab/out/**',
    ],
  },
  {
    files: ['**/*.{js,mjs,ts,vue}'],
    extends: [js.configs.recommended],
    languageOptions: { ecmaVersion: 2023, sourceType: 'module', globals: { ...globals.browser, ...globals.node } },
    rules: {
      'no-unused-vars': unusedVars,
      'no-empty': ['error', { allowEmptyCatch: true }],
      // Control characters in patterns are deliberate here (file names, package text).
      'no-control-regex': 'off',
    },
  },
  // TypeScript outside the app (benchmarks, browser-test labs): syntax only.
  {
    files: ['**/*.ts'],
    languageOptions: { parser: tseslint.parser },
    rules: { 'no-unused-vars': 'off', 'no-undef': 'off', '@typescript-eslint/no-unused-vars': unusedVars },
    plugins: { '@typescript-eslint': tseslint.plugin },
  },
  // The studio app: TypeScript with type information, so promise faults show.
  {
    files: ['src/**/*.{ts,vue}', 'vite.config.ts'],
    extends: [...tseslint.configs.recommended, ...pluginVue.configs['flat/essential']],
    languageOptions: {
      parserOptions: {
        parser: tseslint.parser,
        project: ['./tsconfig.json'],
        extraFileExtensions: ['.vue'],
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      'no-unused-vars': 'off',
      'no-undef': 'off', // TypeScript checks names itself
      '@typescript-eslint/no-unused-vars': unusedVars,
      '@typescript-eslint/no-floating-promises': ['error', { ignoreVoid: true }],
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false, arguments: false } }],
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/require-await': 'off',
      // Taste, not faults.
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-non-null-assertion': 'off',
      '@typescript-eslint/no-empty-function': 'off',
      '@typescript-eslint/no-unused-expressions': ['error', { allowShortCircuit: true, allowTernary: true }],
      'vue/multi-word-component-names': 'off',
    },
  },
)
