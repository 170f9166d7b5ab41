export { call, on, onAny, front } from './bridge';
export type { Handler, Front } from './bridge';
export * from './operations';
