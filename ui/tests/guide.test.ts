import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { chooseGuide, fillGuide, guideLinkAction } from '@/utils/guide'
import { guideDocuments } from '@/utils/guideDocuments'
import { renderGuideHtml } from '@/utils/renderGuide'
import type { Links } from '@/utils/links'

const NO_LINKS: Links = { ffmpegH264Guide: 'https://trac.ffmpeg.org/wiki/Encode/H.264', donate1: '', donate2: '', repo: '' }
const ALL_LINKS: Links = { ...NO_LINKS, donate1: 'https://d1.example', donate2: 'https://d2.example', repo: 'https://repo.example/veloxa' }

const DOC = [
  '# Guide © {{YEAR}}',
  '<!--support-->',
  'Support: [one]({{DONATE_URL_1}}) [two]({{DONATE_URL_2}})',
  '<!--/support-->',
  'See {{FFMPEG_H264_GUIDE_URL}}',
  '<!--repo-->',
  '{{REPO_URL}}',
  '<!--/repo-->',
  '<!--norepo-->',
  'Ask the maker for the source.',
  '<!--/norepo-->',
  'End {{YEAR}}',
].join('\r\n')

describe('choosing the guide of a language', () => {
  const docs = { '/src/md/by.md': 'by', '/src/md/de.MD': 'de upper', '/src/md/de.md': 'de lower', '/src/md/en.md': 'en' }

  it.each([
    ['de', 'de upper'],
    ['by', 'by'],
    ['xx', 'en'],
  ])('%s gets %s', (code, text) => {
    expect(chooseGuide(docs, code)).toBe(text)
  })

  it('falls back to the first document, or to nothing', () => {
    expect(chooseGuide({ '/src/md/by.md': 'by', '/src/md/ru.md': 'ru' }, 'xx')).toBe('by')
    expect(chooseGuide({}, 'en')).toBe('')
  })
})

describe('filling the guide', () => {
  it('without the maker pages drops the support block and the repository link, keeping the words', () => {
    const out = fillGuide(DOC, 2027, NO_LINKS)
    expect(out).toBe(
      ['# Guide © 2027', 'See https://trac.ffmpeg.org/wiki/Encode/H.264', 'Ask the maker for the source.', 'End 2027'].join('\r\n'),
    )
  })

  it('with the maker pages keeps the support block and the link, dropping the words', () => {
    const out = fillGuide(DOC, 2026, ALL_LINKS)
    expect(out).toBe(
      [
        '# Guide © 2026',
        'Support: [one](https://d1.example) [two](https://d2.example)',
        'See https://trac.ffmpeg.org/wiki/Encode/H.264',
        'https://repo.example/veloxa',
        'End 2026',
      ].join('\r\n'),
    )
  })

  it('needs both donation pages for the support block', () => {
    expect(fillGuide(DOC, 2026, { ...NO_LINKS, donate1: 'https://d1.example' })).not.toContain('Support')
  })
})

describe('guide links', () => {
  it.each([
    ['https://ffmpeg.org', { kind: 'url', url: 'https://ffmpeg.org' }],
    ['HTTPS://EXAMPLE.ORG', { kind: 'url', url: 'HTTPS://EXAMPLE.ORG' }],
    ['http://example.org', { kind: 'page' }],
    ['#main-page', { kind: 'page' }],
    ['', { kind: 'page' }],
    ['FFmpegNotice', { kind: 'license', license: 'FFmpegNotice' }],
    ['./licenses/FFmpegLicense', { kind: 'license', license: 'FFmpegLicense' }],
    ['VeloxaLicense', { kind: 'license', license: 'VeloxaLicense' }],
  ])('%s', (href, action) => {
    expect(guideLinkAction(href)).toEqual(action)
  })

  it('renders links and anchors but strips scripts and event handlers', () => {
    const html = renderGuideHtml(
      '<a id="about-this-tool"></a>\r\n\r\n### About\r\n\r\nSee https://example.org "quoted"\r\n\r\n<img src="x" onerror="alert(1)"><script>alert(2)</script>',
    )
    expect(html).toContain('id="about-this-tool"')
    expect(html).toContain('<a href="https://example.org">https://example.org</a>')
    expect(html).toContain('“quoted”')
    expect(html).not.toContain('onerror')
    expect(html).not.toContain('<script')
  })
})

describe('the shipped guides', () => {
  const publicDir = join(import.meta.dirname, '../public')

  it.each(Object.keys(guideDocuments))('%s shows only pictures that ship with the page, with every block kept', (path) => {
    const html = renderGuideHtml(fillGuide(guideDocuments[path], 2026, ALL_LINKS))
    const guide = document.createElement('div')
    guide.innerHTML = html
    const pictures = [...guide.querySelectorAll('img')].map((img) => img.getAttribute('src') ?? '')
    expect(pictures.length).toBeGreaterThan(0)
    for (const src of pictures) {
      expect(src, 'a picture of the page itself').not.toMatch(/^[a-z]+:/i)
      expect(existsSync(join(publicDir, src)), `${src} is shipped`).toBe(true)
    }
    // The support block links the maker's pages.
    expect(guide.querySelector('a[href="https://d1.example"]')).not.toBeNull()
    expect(guide.querySelector('a[href="https://d2.example"]')).not.toBeNull()
  })
})
