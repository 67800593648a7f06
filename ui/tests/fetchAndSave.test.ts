import { afterEach, describe, expect, it, vi } from 'vitest'
import { fetchText, saveExport } from '../src/app/commandWrappers'

function installBridge(saveAnswer: string | null, invoke = vi.fn(async (..._args: unknown[]) => null as unknown)) {
  const service = vi.fn(async (..._args: unknown[]) => saveAnswer as unknown)
  window.__QUORVANE__ = { invoke, listen: () => () => {}, service }
  return { invoke, service }
}

const xlsx = { defaultPath: 'crawl.xlsx', filter: { name: 'Excel', extensions: ['xlsx'] }, encoding: 'base64' as const }

afterEach(() => {
  delete window.__QUORVANE__
  vi.restoreAllMocks()
})

describe('page text and exports', () => {
  it('fetches a page through fetch_text and passes its failure on', async () => {
    const { invoke } = installBridge(null, vi.fn(async () => '<html>页面</html>'))
    await expect(fetchText('https://site.example/a')).resolves.toBe('<html>页面</html>')
    expect(invoke).toHaveBeenCalledWith('fetch_text', { url: 'https://site.example/a' })
    invoke.mockRejectedValueOnce('HTTP 404')
    await expect(fetchText('https://site.example/missing')).rejects.toBe('HTTP 404')
  })

  it('asks the save dialog first and writes only to the chosen path', async () => {
    const { invoke, service } = installBridge('/home/u/crawl.xlsx')
    await expect(saveExport('UEsDBA==', xlsx)).resolves.toBe('/home/u/crawl.xlsx')
    expect(service).toHaveBeenCalledWith('dialog.save', { defaultPath: 'crawl.xlsx', filters: [xlsx.filter] })
    expect(invoke).toHaveBeenCalledWith('save_file', { path: '/home/u/crawl.xlsx', content: 'UEsDBA==', encoding: 'base64' })

    invoke.mockRejectedValueOnce('写入文件失败: Permission denied')
    await expect(saveExport('x', { ...xlsx, encoding: 'utf8' })).rejects.toBe('写入文件失败: Permission denied')
  })

  it('stops quietly when the user cancels the dialog', async () => {
    const { invoke } = installBridge(null)
    await expect(saveExport('UEsDBA==', xlsx)).resolves.toBeNull()
    expect(invoke).not.toHaveBeenCalled()
  })
})
