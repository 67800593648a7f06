// A remote post's images in the editor: the page may show images only from itself or as data
// URLs, so the back end inlines them, each data URL carrying a marker that names its address.
// Saving turns every marked image back into its own address, whatever the editor did around it;
// two addresses serving the same bytes stay two addresses.
import { proxyImagesInHtml } from '../../app/publishingWrappers'

/** Marker → the image's address. */
export type ImageAddresses = Map<string, string>

const MARKED_DATA_URL = /data:[^"'\s<>,;]*(?:;[^"'\s<>,;]*)*?;(qv-image=[0-9a-f]+-\d+)(?:;[^"'\s<>,;]*)*?;base64,[A-Za-z0-9+/=]*/g

/** The address as it stands inside a double-quoted attribute of the editor's HTML. */
function attributeText(url: string): string {
  return url.replace(/&/g, '&amp;').replace(/"/g, '&quot;')
}

/** Every marked data URL of the text replaced by the address it stands for; others stay. */
export function restoreImageUrls(html: string, addresses: ImageAddresses): string {
  return html.replace(MARKED_DATA_URL, (whole, marker: string) => {
    const url = addresses.get(marker)
    return url === undefined ? whole : attributeText(url)
  })
}

/** The content with its remote images inlined, or as it is when that fails. */
export async function inlineImages(
  content: string,
  warn: (error: unknown) => void,
): Promise<{ html: string; addresses: ImageAddresses }> {
  if (content === '' || !content.includes('<img')) return { html: content, addresses: new Map() }
  try {
    const proxied = await proxyImagesInHtml(content)
    return { html: proxied.html, addresses: new Map(proxied.url_map.map(([url, marker]) => [marker, url])) }
  } catch (err) {
    warn(err)
    return { html: content, addresses: new Map() }
  }
}
