import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The build configuration the program is built with (CMake names it in QUORVEL_BUILD_CONFIG);
// the interface takes its support address from it.
function supportEmail(): string {
  const file = process.env.QUORVEL_BUILD_CONFIG || fileURLToPath(new URL('../config/build-config.json', import.meta.url));
  const value = JSON.parse(readFileSync(file, 'utf8')).supportEmail;
  if (typeof value !== 'string' || !/^[^\s@<>"]+@[^\s@<>"]+$/.test(value)) {
    throw new Error(`${file}: "supportEmail" must be an e-mail address`);
  }
  return value;
}

// The built files are embedded into the Quorvel program at build time; nothing is fetched from
// the network at run time.
export default defineConfig({
  plugins: [react()],
  base: '/',
  define: { __QUORVEL_SUPPORT_EMAIL__: JSON.stringify(supportEmail()) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.tsx', 'tests/**/*.test.ts'],
    setupFiles: ['tests/setup.ts'],
  },
});
