// Web addresses used by the user guide and the footer. The maker's pages are build-time
// settings (VITE_DONATE_URL_1, VITE_DONATE_URL_2, VITE_REPO_URL); while one is empty the
// part of the page that needs it is left out.

export interface Links {
  ffmpegH264Guide: string
  donate1: string
  donate2: string
  repo: string
}

export const LINKS: Links = {
  ffmpegH264Guide: 'https://trac.ffmpeg.org/wiki/Encode/H.264',
  donate1: (import.meta.env.VITE_DONATE_URL_1 ?? '').trim(),
  donate2: (import.meta.env.VITE_DONATE_URL_2 ?? '').trim(),
  repo: (import.meta.env.VITE_REPO_URL ?? '').trim(),
}
