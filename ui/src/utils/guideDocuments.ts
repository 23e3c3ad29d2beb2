// The ten user guides, compiled into the page, keyed by source path ("/src/md/en.md").
import type { GuideDocuments } from './guide'

export const guideDocuments: GuideDocuments = import.meta.glob<string>('/src/md/*.{md,MD}', {
  query: '?raw',
  import: 'default',
  eager: true,
})
