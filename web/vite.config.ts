import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The studio application. Its output is the root of the embedded asset tree
// (dist/index.html + dist/assets/); the runtimes add their own folders to dist/
// through scripts/build.mjs.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: false,
    assetsDir: 'assets',
    sourcemap: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'qv-3dbook-runtime/**/*.test.{ts,js}', 'epub-runtime/**/*.test.{ts,js}', 'pdf-runtime/**/*.test.{ts,js}', 'scripts/**/*.test.{ts,mjs}'],
  },
})
