// Pure rules of the notes repository, shared with the notes screens.

export const NOTE_TAGS = ['general', 'important', 'reminder', 'incident'];

/** The stored fields of a note form: trimmed title and content, a known tag (else general). */
export function noteFields({ title, content, tag } = {}) {
  return {
    title: String(title ?? '').trim(),
    content: String(content ?? '').trim(),
    tag: NOTE_TAGS.includes(tag) ? tag : 'general',
  };
}
