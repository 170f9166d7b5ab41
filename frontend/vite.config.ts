import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The built files are embedded into the Quorvel program at build time; nothing is fetched from
// the network at run time.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
});
