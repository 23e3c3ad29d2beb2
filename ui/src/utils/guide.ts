// The user guide: choosing the document of a language, filling its placeholders, and
// deciding what a click on one of its links does.
import { LicenseType } from '@/api/types'
import type { Links } from './links'

/** Guide documents keyed by source path, e.g. "/src/md/en.md". */
export type GuideDocuments = Record<string, string>

/** The document of a language: its own (".MD" before ".md"), else English, else the first one. */
export function chooseGuide(docs: GuideDocuments, code: string): string {
  const candidates = [`/src/md/${code}.MD`, `/src/md/${code}.md`, '/src/md/en.MD', '/src/md/en.md']
  for (const path of candidates) {
    if (Object.hasOwn(docs, path)) return docs[path]
  }
  const first = Object.keys(docs)[0]
  return first === undefined ? '' : docs[first]
}

/** Removes a marked block (marker lines included), or only its marker lines when kept. */
function applyBlock(text: string, name: string, keep: boolean): string {
  const open = `^[ \\t]*<!--${name}-->[ \\t]*(?:\\r?\\n|$)`
  const close = `^[ \\t]*<!--/${name}-->[ \\t]*(?:\\r?\\n|$)`
  if (keep) return text.replace(new RegExp(open, 'gm'), '').replace(new RegExp(close, 'gm'), '')
  return text.replace(new RegExp(`${open}[\\s\\S]*?${close}`, 'gm'), '')
}

/**
 * Fills the guide's placeholders: the year, the FFmpeg H.264 guide and the maker's pages.
 * The support paragraph is kept only with both donation addresses; the repository link only
 * with a repository address, and the words that stand in for it only without one.
 */
export function fillGuide(text: string, year: number, links: Links): string {
  const hasDonations = links.donate1 !== '' && links.donate2 !== ''
  const hasRepo = links.repo !== ''
  let out = applyBlock(text, 'support', hasDonations)
  out = applyBlock(out, 'repo', hasRepo)
  out = applyBlock(out, 'norepo', !hasRepo)
  return out
    .replaceAll('{{YEAR}}', String(year).padStart(4, '0'))
    .replaceAll('{{FFMPEG_H264_GUIDE_URL}}', links.ffmpegH264Guide)
    .replaceAll('{{DONATE_URL_1}}', links.donate1)
    .replaceAll('{{DONATE_URL_2}}', links.donate2)
    .replaceAll('{{REPO_URL}}', links.repo)
}

export type GuideLinkAction =
  | { kind: 'url'; url: string }
  | { kind: 'license'; license: LicenseType }
  | { kind: 'page' }

const LICENSE_ORDER: readonly LicenseType[] = [
  LicenseType.FFmpegNotice,
  LicenseType.FFmpegLicense,
  LicenseType.VeloxaLicense,
]

/**
 * What a click on a guide link with this "href" does: https addresses open in the browser,
 * targets naming a licence open that licence text, everything else (in-page anchors) is
 * left to the page.
 */
export function guideLinkAction(href: string): GuideLinkAction {
  if (href.slice(0, 6).toLowerCase() === 'https:') return { kind: 'url', url: href }
  const license = LICENSE_ORDER.find((name) => href.includes(name))
  if (license) return { kind: 'license', license }
  return { kind: 'page' }
}
