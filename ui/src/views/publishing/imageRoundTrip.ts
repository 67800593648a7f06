// A remote post's images in the editor. The page may show images only from itself, as data URLs or
// as object URLs, so the back end downloads them and sends each as a data URL carrying a marker that
// names its address. The editor is given an object URL (blob:) for each instead, with the bytes held
// aside: the editor writes its whole document out on every change, and with the photos inline that
// was tens of megabytes each time. Saving turns every held image back into its own address, whatever
// the editor did around it; two addresses serving the same bytes stay two addresses.
import { proxyImagesInHtml } from '../../app/publishingWrappers'
import { distrustImageSource, trustImageSource } from '../../app/safeHtml'

/** Object URL of a held image → the image's address (or, for an image the user inserted, its data URL). */
export type ImageAddresses = Map<string, string>

const MARKED_DATA_URL = /data:[^"'\s<>,;]*(?:;[^"'\s<>,;]*)*?;(qv-image=[0-9a-f]+-\d+)(?:;[^"'\s<>,;]*)*?;base64,[A-Za-z0-9+/=]*/g
const OBJECT_URL = /blob:[^"'\s<>]+/g

/** The address as it stands inside a double-quoted attribute of the editor's HTML. */
function attributeText(url: string): string {
  return url.replace(/&/g, '&amp;').replace(/"/g, '&quot;')
}

/** Every held image of the text replaced by the address it stands for; other sources stay. */
export function restoreImageUrls(html: string, addresses: ImageAddresses): string {
  if (addresses.size === 0) return html
  return html.replace(OBJECT_URL, (url) => {
    const address = addresses.get(url)
    return address === undefined ? url : attributeText(address)
  })
}

/** The engine's own base64 decoder, where it has one (several times faster than a loop over atob). */
const withDecoder = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  if (withDecoder.fromBase64) return withDecoder.fromBase64(text)
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/** The bytes of a base64 data URL as a blob of its media type. */
function dataUrlBlob(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(',')
  const type = dataUrl.slice('data:'.length, comma).split(';')[0]
  return new Blob([base64Bytes(dataUrl.slice(comma + 1))], { type })
}

/** Holds an image aside under a new object URL that stands for `text` (its address or data URL). */
export function holdImage(addresses: ImageAddresses, bytes: Blob, text: string): string {
  const objectUrl = URL.createObjectURL(bytes)
  trustImageSource(objectUrl)
  addresses.set(objectUrl, text)
  return objectUrl
}

/** Lets the images go: their object URLs stop resolving and are no longer kept by the sanitiser. */
export function releaseImages(addresses: ImageAddresses): void {
  for (const url of addresses.keys()) {
    distrustImageSource(url)
    URL.revokeObjectURL(url)
  }
}

/**
 * The content with every image whose address the editor already holds pointed at that held image,
 * so that it is not downloaded again (a post saved and shown again, or opened a second time).
 */
export function reuseHeldImages(content: string, addresses: ImageAddresses): string {
  if (addresses.size === 0 || !content.includes('<img')) return content
  const objectUrlOf = new Map([...addresses].map(([objectUrl, address]) => [address, objectUrl]))
  const template = document.createElement('template')
  template.innerHTML = content
  let reused = false
  for (const img of template.content.querySelectorAll('img')) {
    const objectUrl = objectUrlOf.get(img.getAttribute('src') ?? '')
    if (objectUrl === undefined) continue
    img.setAttribute('src', objectUrl)
    reused = true
  }
  return reused ? template.innerHTML : content
}

export interface HeldImages {
  html: string
  addresses: ImageAddresses
}

/** A pause that lets the window paint between two images. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

/**
 * The content with its remote images held as object URLs, or as it is when fetching them fails.
 * An image the back end left as its address (unreachable, or past the download budget) stays so.
 */
export async function holdImages(content: string, warn: (error: unknown) => void): Promise<HeldImages> {
  const addresses: ImageAddresses = new Map()
  if (content === '' || !content.includes('<img')) return { html: content, addresses }
  let proxied: Awaited<ReturnType<typeof proxyImagesInHtml>>
  try {
    proxied = await proxyImagesInHtml(content)
  } catch (err) {
    warn(err)
    return { html: content, addresses }
  }
  const urlOf = new Map(proxied.url_map.map(([url, marker]) => [marker, url]))
  const objectUrlOf = new Map<string, string>()
  const parts: string[] = []
  let done = 0
  for (const match of proxied.html.matchAll(MARKED_DATA_URL)) {
    const [whole, marker] = match
    const address = urlOf.get(marker)
    if (address === undefined) continue
    parts.push(proxied.html.slice(done, match.index))
    done = match.index + whole.length
    let objectUrl = objectUrlOf.get(marker)
    // A repeated image comes as a reference to the bytes of its first occurrence.
    if (objectUrl === undefined && whole.endsWith(';base64,')) {
      parts.push(attributeText(address))
      continue
    }
    if (objectUrl === undefined) {
      await nextTask()
      try {
        objectUrl = holdImage(addresses, dataUrlBlob(whole), address)
      } catch (err) {
        // Bytes that do not decode: the image stays at its address, as one that failed to download.
        warn(err)
        parts.push(attributeText(address))
        continue
      }
      objectUrlOf.set(marker, objectUrl)
    }
    parts.push(objectUrl)
  }
  parts.push(proxied.html.slice(done))
  return { html: parts.join(''), addresses }
}
