import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The bundle is embedded in the executable under fixed names, which
// bundle-files.txt lists before they exist: no hashes, chunks named after
// the module a view is loaded from, and one stylesheet for every view.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
    cssCodeSplit: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/app.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/app[extname]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
