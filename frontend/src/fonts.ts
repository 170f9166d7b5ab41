// The two families of the interface, from the built-in files: Montserrat for data, buttons and menus,
// and a small-capitals serif, declared as "Equity", for all other text.
import '@fontsource/montserrat/400.css';
import '@fontsource/montserrat/600.css';
import equityRegular from '@fontsource/cormorant-sc/files/cormorant-sc-latin-500-normal.woff2';
import equityBold from '@fontsource/cormorant-sc/files/cormorant-sc-latin-700-normal.woff2';

const faces = document.createElement('style');
faces.textContent = [
  `@font-face{font-family:'Equity';src:url(${equityRegular}) format('woff2');font-weight:400;font-display:block}`,
  `@font-face{font-family:'Equity';src:url(${equityBold}) format('woff2');font-weight:700;font-display:block}`,
].join('\n');
document.head.append(faces);
