import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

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

// The index page draws a loading indicator of its own until the interface first renders. A
// stylesheet in the head would hold back every paint until it has arrived, so the stylesheet goes
// after the indicator: the browser still runs the script only once the stylesheet has loaded.
function stylesheetAfterIndicator(): Plugin {
  return {
    name: 'quorvel-stylesheet-after-indicator',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const links = html.match(/<link rel="stylesheet"[^>]*>/g) ?? [];
        if (links.length === 0) return html;
        const moved = html.replace(/\n[ \t]*<link rel="stylesheet"[^>]*>/g, '');
        return moved.replace('</body>', `  ${links.join('\n    ')}\n  </body>`);
      },
    },
  };
}

// The first page is drawn only once its fonts have loaded (the headings' face is never shown in
// another), so the index asks for them at once, beside the script, not after the first render. The
// addresses are taken as the stylesheet and the script give them (a query included), or the
// browser would fetch each font a second time.
function preloadFirstPageFonts(): Plugin {
  const wanted = /\/assets\/(cormorant-sc-latin-[57]00-normal|montserrat-latin-[46]00-normal|bootstrap-icons)-[\w-]+\.woff2(\?\w*)?/g;
  return {
    name: 'quorvel-preload-first-page-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const used = new Set<string>();
        for (const output of Object.values(context.bundle ?? {})) {
          const text = output.type === 'chunk' ? output.code : typeof output.source === 'string' ? output.source : '';
          for (const [address] of text.matchAll(wanted)) used.add(address);
        }
        return [...used].sort().map((href) => ({
          tag: 'link',
          attrs: { rel: 'preload', as: 'font', type: 'font/woff2', href, crossorigin: true },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

// The npm packages whose code or files the built interface holds, their folders one a line, in the
// file QUORVEL_BUNDLED_PACKAGES names (the Windows build puts their licences into
// ThirdPartyNotices.txt). A package of which the bundle keeps nothing is not listed.
function listBundledPackages(): Plugin {
  const packageFolder = /^(?:.*\/)?node_modules\/(?:@[^/]+\/)?[^/]+(?=\/)/;
  let root = '';
  return {
    name: 'quorvel-list-bundled-packages',
    apply: 'build',
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const file = process.env.QUORVEL_BUNDLED_PACKAGES;
      if (!file) return;
      const folders = new Set<string>();
      const add = (source: string) => {
        const folder = packageFolder.exec(source.replace(/^\0/, ''));
        if (folder) folders.add(resolve(root, folder[0]));
      };
      for (const output of Object.values(bundle)) {
        if (output.type === 'chunk') Object.keys(output.modules).forEach(add);
        else output.originalFileNames.forEach(add);
      }
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, [...folders].sort().map((folder) => `${folder}\n`).join(''));
    },
  };
}

// The built files are embedded into the Quorvel program at build time; nothing is fetched from
// the network at run time.
export default defineConfig({
  plugins: [react(), stylesheetAfterIndicator(), preloadFirstPageFonts(), listBundledPackages()],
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
    // A hang guard, not a speed target: a long bill's test may take seconds on a busy machine.
    testTimeout: 60000,
  },
});
