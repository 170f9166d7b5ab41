// Values of the build configuration (config/build-config.json) that the interface shows.
export const supportEmail: string = __QUORVEL_SUPPORT_EMAIL__;
