// Renders logo.svg into public/logo.png and public/favicon.ico (PNG images inside an ICO
// container). Needs rsvg-convert (Debian package librsvg2-bin). Run: npm run logo
import { execFileSync } from 'node:child_process'
import { writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, join } from 'node:path'

const here = dirname(fileURLToPath(import.meta.url))
const svg = join(here, 'logo.svg')
const publicDir = join(here, '..', 'public')

function renderPng(size) {
  return execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-f', 'png', svg])
}

function icoFromPngs(images) {
  const header = Buffer.alloc(6)
  header.writeUInt16LE(0, 0) // reserved
  header.writeUInt16LE(1, 2) // type: icon
  header.writeUInt16LE(images.length, 4)
  const entries = []
  let offset = 6 + 16 * images.length
  for (const { size, png } of images) {
    const entry = Buffer.alloc(16)
    entry.writeUInt8(size >= 256 ? 0 : size, 0) // width (0 means 256)
    entry.writeUInt8(size >= 256 ? 0 : size, 1) // height
    entry.writeUInt8(0, 2) // palette size
    entry.writeUInt8(0, 3) // reserved
    entry.writeUInt16LE(1, 4) // colour planes
    entry.writeUInt16LE(32, 6) // bits per pixel
    entry.writeUInt32LE(png.length, 8)
    entry.writeUInt32LE(offset, 12)
    offset += png.length
    entries.push(entry)
  }
  return Buffer.concat([header, ...entries, ...images.map((i) => i.png)])
}

writeFileSync(join(publicDir, 'logo.png'), renderPng(256))
writeFileSync(join(publicDir, 'favicon.ico'), icoFromPngs([16, 32, 48].map((size) => ({ size, png: renderPng(size) }))))
console.log('wrote public/logo.png and public/favicon.ico')
