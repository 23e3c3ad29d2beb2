// Markdown to safe HTML for the user guide.
import MarkdownIt from 'markdown-it'
import DOMPurify from 'dompurify'

const markdown = new MarkdownIt({ html: true, linkify: true, typographer: true })

export function renderGuideHtml(source: string): string {
  return DOMPurify.sanitize(markdown.render(source))
}
