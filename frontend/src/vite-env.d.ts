/// <reference types="vite/client" />

// The support address of the build configuration, put in by the build (vite.config.ts).
declare const __QUORVEL_SUPPORT_EMAIL__: string;
