/** The application version shown in the header and the user guide. */
export const APP_VERSION: string = __APP_VERSION__
