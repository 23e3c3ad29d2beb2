/** The application version shown in the header and the user guide. */
export const APP_VERSION = '1.2.4'
