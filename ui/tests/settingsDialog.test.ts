import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import en from '../src/locales/en-US.json'
import { callsOf, installShell, pressEscape, type CommandTable } from './helpers/shell'

type Section = 'general' | 'thread' | 'ai' | 'google' | 'serpapi' | 'wordpress' | 'keyword'

/** The settings dialog with fresh modules, inside a fake desktop shell unless `browser`. */
async function setUp(options: { commands?: CommandTable; stored?: unknown; browser?: boolean } = {}) {
  const shell = options.browser ? null : installShell(options.commands)
  if (options.stored !== undefined) window.localStorage.setItem('app-settings', JSON.stringify(options.stored))
  vi.resetModules()
  await import('../src/platform/bridge')
  const { i18n } = await import('../src/app/localeLoader')
  i18n.global.setLocaleMessage('en-US', en as never)
  const store = await import('../src/stores/settingsStore')
  await store.settingsReady
  const dialogs = await import('../src/stores/dialogState')
  const { default: SettingsDialog } = await import('../src/components/settings/SettingsDialog.vue')
  const wrapper = mount(SettingsDialog, { global: { plugins: [i18n] }, attachTo: document.body })
  const open = async (section: Section) => {
    dialogs.dialogState.settings.dialog = section
    await flushPromises()
  }
  return { wrapper, store, dialogs, shell, open }
}

const stored = () => JSON.parse(window.localStorage.getItem('app-settings') ?? 'null')
const field = (wrapper: VueWrapper, name: string) => wrapper.find(`[data-field="${name}"]`)
const value = (wrapper: VueWrapper, name: string) => (field(wrapper, name).element as HTMLInputElement).value
const click = async (wrapper: VueWrapper, action: string) => {
  await wrapper.find(`[data-action="${action}"]`).trigger('click')
  await flushPromises()
}

beforeEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  delete window.__QUORVANE__
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('settings dialog frame', () => {
  it('shows the chosen section and closes on Escape and its buttons, never on the overlay', async () => {
    const { wrapper, dialogs, open } = await setUp()
    expect(wrapper.find('.modal-overlay').exists()).toBe(false)
    await open('thread')
    expect(wrapper.find('.modal-header__title').text()).toBe('Thread Settings')
    await wrapper.find('.modal-overlay').trigger('click')
    expect(dialogs.dialogState.settings.dialog).toBe('thread')
    pressEscape()
    expect(dialogs.dialogState.settings.dialog).toBeNull()
    await open('wordpress')
    await click(wrapper, 'settings-close')
    expect(dialogs.dialogState.settings.dialog).toBeNull()
    await open('ai')
    await click(wrapper, 'llm-help')
    expect(dialogs.dialogState.help).toEqual({ dialog: true, tab: 'local-llm' })
    wrapper.unmount()
    // The key listener goes with the dialog.
    await open('ai')
    pressEscape()
    expect(dialogs.dialogState.settings.dialog).toBe('ai')
  })
})

describe('general section', () => {
  it('applies and saves the render mode, theme, font and font scale, and restores their defaults', async () => {
    const { wrapper, store, open } = await setUp()
    await open('general')
    await field(wrapper, 'render-mode').setValue('hybrid')
    await wrapper.find('[data-general-tab="theme"]').trigger('click')
    await wrapper.find('[data-theme-option="goddess"]').trigger('click')
    await field(wrapper, 'font-family').setValue('mono')
    await field(wrapper, 'font-scale').setValue('1.6')
    expect(field(wrapper, 'font-scale-value').text()).toBe('160%')
    expect(wrapper.find('[data-theme-option="goddess"]').classes()).toContain('active')
    expect(wrapper.findAll('.theme-option').map((b) => b.text())).toEqual([
      'Light', 'Cyber Future', 'Neon Glow', 'Apple Style', 'Apocalypse', 'Divine Light', 'Enchantress Goddess', 'World Tree',
    ])
    await vi.waitFor(() =>
      expect(stored()).toMatchObject({ renderMode: 'hybrid', theme: 'goddess', fontFamily: 'mono', fontScale: 1.6 }),
    )
    await wrapper.find('[data-reset="theme"]').trigger('click')
    expect(wrapper.find('[data-reset="theme"]').attributes('title')).toBe('Restore Default Theme (Light)')
    // The sub-tab is kept when the dialog is closed and opened again.
    pressEscape()
    await open('general')
    expect(wrapper.find('[data-panel="theme"]').exists()).toBe(true)
    await wrapper.find('[data-general-tab="crawler"]').trigger('click')
    await wrapper.find('[data-reset="render-mode"]').trigger('click')
    expect(store.appSettings).toMatchObject({ theme: 'light', renderMode: 'static' })
    await vi.waitFor(() => expect(stored()).toMatchObject({ theme: 'light', renderMode: 'static' }))
  })
})

describe('thread section', () => {
  it('clamps typed values at once, saves on leaving, and steps by 10 within 1..200', async () => {
    const { wrapper, store, open } = await setUp({ stored: { concurrency: 195 } })
    await open('thread')
    const up = () => wrapper.find('[data-step="up"]')
    const down = () => wrapper.find('[data-step="down"]')
    await up().trigger('click')
    expect(store.appSettings.concurrency).toBe(200)
    expect(up().attributes('disabled')).toBeDefined()
    expect(field(wrapper, 'concurrency-range').text()).toBe('Range 1 ~ 200, adjust by 10 per click. Current: 200')

    const input = field(wrapper, 'concurrency')
    await input.setValue('250')
    expect(value(wrapper, 'concurrency')).toBe('200')
    await input.setValue('')
    expect(value(wrapper, 'concurrency')).toBe('1')
    expect(down().attributes('disabled')).toBeDefined()
    await input.setValue('3.4')
    await input.trigger('blur')
    await vi.waitFor(() => expect(stored().concurrency).toBe(3))

    await input.setValue('5')
    await down().trigger('click')
    expect(store.appSettings.concurrency).toBe(1)
    await wrapper.find('[data-reset="concurrency"]').trigger('click')
    expect(store.appSettings.concurrency).toBe(5)
  })
})

describe('keyword section', () => {
  it('parses one keyword per line, counts them, clears them and saves with its Save button', async () => {
    const { wrapper, store, dialogs, open } = await setUp({ stored: { targetKeywords: ['old one', 'old two'] } })
    await open('keyword')
    expect(value(wrapper, 'keywords')).toBe('old one\nold two')
    const area = field(wrapper, 'keywords')
    await area.setValue('a\n\n  b  \na')
    expect(store.appSettings.targetKeywords).toEqual(['a', 'b', 'a'])
    expect(field(wrapper, 'keyword-count').text()).toBe('3 keyword(s) entered')
    await click(wrapper, 'clear-keywords')
    expect(value(wrapper, 'keywords')).toBe('')
    await vi.waitFor(() => expect(stored().targetKeywords).toEqual([]))

    await area.setValue('seo\nsitemap')
    await click(wrapper, 'settings-save')
    expect(dialogs.dialogState.settings.dialog).toBeNull()
    await vi.waitFor(() => expect(stored().targetKeywords).toEqual(['seo', 'sitemap']))
  })
})

describe('AI section', () => {
  it('tests the model even while switched off, showing 60 characters of the reply', async () => {
    const reply = 'x'.repeat(40) + 'é'.repeat(60)
    const { wrapper, shell, open } = await setUp({ commands: { chat_completion: () => reply } })
    window.localStorage.setItem('app-locale', 'en-US')
    await open('ai')
    await click(wrapper, 'llm-test')
    const [call] = callsOf(shell!.invoke, 'chat_completion')
    expect(call).toMatchObject({ baseUrl: 'http://localhost:11434/v1', apiKey: '', temperature: 0.7, locale: 'en-US' })
    expect(call.messages).toEqual([
      { role: 'system', content: en.settings.systemPrompt },
      { role: 'user', content: 'ping' },
    ])
    expect(field(wrapper, 'llm-test-result').text()).toBe(`Connection successful. Model reply: ${'x'.repeat(40)}${'é'.repeat(20)}`)
    // Closing clears the result.
    pressEscape()
    await open('ai')
    expect(field(wrapper, 'llm-test-result').exists()).toBe(false)
  })

  it("shows the command layer's error without repeating the key", async () => {
    const { wrapper, store, open } = await setUp({
      commands: { chat_completion: ({ apiKey }) => Promise.reject(`LLM request failed: 401 invalid key ${apiKey}`) },
    })
    store.appSettings.llm.apiKey = 'sk-secret-123'
    await open('ai')
    await click(wrapper, 'llm-test')
    const result = field(wrapper, 'llm-test-result')
    expect(result.text()).toBe('Connection failed: LLM request failed: 401 invalid key ******')
    expect(result.classes()).toContain('qv-result--error')
    expect(field(wrapper, 'llm-api-key').attributes('type')).toBe('password')
  })

  it('fills base URL and model from a preset; the custom preset keeps them', async () => {
    const { wrapper, store, open } = await setUp()
    await open('ai')
    await field(wrapper, 'llm-provider').setValue('lmstudio')
    expect(store.appSettings.llm).toMatchObject({ baseUrl: 'http://localhost:1234/v1', model: 'local-model' })
    await field(wrapper, 'llm-base-url').setValue('http://127.0.0.1:9000/v1')
    await field(wrapper, 'llm-provider').setValue('custom')
    expect(store.appSettings.llm).toMatchObject({ provider: 'custom', baseUrl: 'http://127.0.0.1:9000/v1', model: 'local-model' })
    expect(field(wrapper, 'llm-provider-hint').text()).toBe('Enter any OpenAI-compatible /v1 endpoint.')
    await vi.waitFor(() => expect(stored().llm).toMatchObject({ provider: 'custom', baseUrl: 'http://127.0.0.1:9000/v1' }))
  })
})

describe('Google section', () => {
  const soon = () => Date.now() + 20000

  it('counts a token that expires within 30 s as not authorised and offers the sign-in', async () => {
    const answer = { access_token: 'ya29.fresh-token', expires_in: 3599, refresh_token: '1//refresh' }
    const { wrapper, store, shell, open } = await setUp({ commands: { gsc_oauth_start: () => answer } })
    store.appSettings.gsc.accessToken = 'ya29.old'
    store.appSettings.gsc.expiresAt = soon()
    store.appSettings.gsc.clientId = 'client.apps'
    await open('google')
    expect(field(wrapper, 'gsc-status').text()).toBe('Not Authorized')
    await click(wrapper, 'gsc-sign-in')
    expect(callsOf(shell!.invoke, 'gsc_oauth_start')).toEqual([
      {
        clientId: 'client.apps',
        clientSecret: '',
        redirectUri: 'http://localhost:8765',
        authUri: 'https://accounts.google.com/o/oauth2/auth',
        tokenUri: 'https://oauth2.googleapis.com/token',
        locale: 'en-US',
      },
    ])
    expect(store.appSettings.gsc).toMatchObject({ accessToken: 'ya29.fresh-token', refreshToken: '1//refresh' })
    expect(field(wrapper, 'gsc-status').text()).toMatch(/^AuthorizedAccess token valid, expires \S/)

    // Clearing the authorisation keeps the OAuth client.
    await click(wrapper, 'gsc-clear')
    expect(store.appSettings.gsc).toMatchObject({ accessToken: '', refreshToken: '', expiresAt: 0, clientId: 'client.apps' })
    expect(field(wrapper, 'gsc-status').text()).toBe('Not Authorized')
  })

  it("shows the command layer's own error when the sign-in command is missing", async () => {
    const { wrapper, store, open } = await setUp()
    await open('google')
    await click(wrapper, 'gsc-sign-in')
    expect(field(wrapper, 'gsc-sign-in-error').text()).toBe('Command gsc_oauth_start not found')
    expect(store.appSettings.gsc.accessToken).toBe('')
  })

  it('refreshes an expiring token before listing the sites, and reports an empty token', async () => {
    const requests: Array<Record<string, unknown>> = []
    const { wrapper, store, open } = await setUp({
      commands: {
        gsc_request: (args) => {
          requests.push(args)
          return args.method === 'POST' ? { access_token: 'ya29.renewed', expires_in: 3600 } : { siteEntry: [{ siteUrl: 'sc-domain:a.example' }, { siteUrl: 'https://b.example/' }] }
        },
      },
    })
    await open('google')
    await click(wrapper, 'gsc-test')
    expect(field(wrapper, 'gsc-test-result').text()).toBe('Test failed: Error: A valid access token is required to fetch the site list')
    expect(requests).toEqual([])

    Object.assign(store.appSettings.gsc, { accessToken: 'ya29.old', refreshToken: '1//r', expiresAt: soon(), clientId: 'id', clientSecret: 'shh-secret' })
    await click(wrapper, 'gsc-test')
    expect(requests.map((r) => [r.method, r.url, r.token])).toEqual([
      ['POST', 'https://oauth2.googleapis.com/token', ''],
      ['GET', 'https://www.googleapis.com/webmasters/v3/sites', 'ya29.renewed'],
    ])
    expect(requests[0].body).toEqual({ client_id: 'id', client_secret: 'shh-secret', refresh_token: '1//r', grant_type: 'refresh_token' })
    expect(store.appSettings.gsc.accessToken).toBe('ya29.renewed')
    expect(store.appSettings.gsc.expiresAt).toBeGreaterThan(Date.now() + 3500000)
    expect(field(wrapper, 'gsc-test-result').text()).toBe('Connection successful. 2 site(s) retrieved.')
  })

  it('edits the OAuth client and restores its defaults, leaving the tokens', async () => {
    const { wrapper, store, open } = await setUp()
    store.appSettings.gsc.accessToken = 'ya29.kept'
    await open('google')
    await click(wrapper, 'gsc-credentials')
    await field(wrapper, 'gsc-redirectUri').setValue('http://127.0.0.1:9999')
    expect(field(wrapper, 'gsc-clientSecret').attributes('type')).toBe('password')
    expect(store.appSettings.gsc.redirectUri).toBe('http://127.0.0.1:9999')
    await click(wrapper, 'gsc-restore-credentials')
    expect(store.appSettings.gsc).toMatchObject({ redirectUri: 'http://localhost:8765', accessToken: 'ya29.kept' })
  })

  it('in a plain browser takes a pasted token instead of the sign-in', async () => {
    const { wrapper, store, open } = await setUp({ browser: true })
    await open('google')
    expect(wrapper.find('[data-action="gsc-sign-in"]').exists()).toBe(false)
    await field(wrapper, 'gsc-access-token').setValue('ya29.pasted')
    expect(store.appSettings.gsc.accessToken).toBe('ya29.pasted')
    expect(field(wrapper, 'gsc-status').text()).toBe('Not Authorized')
  })
})

describe('SerpAPI section', () => {
  it('saves only with its button: an empty key as none, a time-out of 0 as 60000, 500 as 500', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const { wrapper, shell, open } = await setUp()
    const config = await import('../src/stores/serpapiConfig')
    await open('serpapi')
    await field(wrapper, 'serpapi-key').find('input').setValue('  serp-key-1  ')
    await field(wrapper, 'serpapi-timeout').setValue('500')
    expect(config.serpapiConfig.api_key).toBeNull()
    await click(wrapper, 'serpapi-save')
    expect(config.serpapiConfig).toEqual({ api_key: 'serp-key-1', timeout: 500 })
    expect(shell!.keyring.get('serpapi.apiKey')).toBe('serp-key-1')
    expect(JSON.parse(window.localStorage.getItem('serpapi-config')!)).toEqual({ timeout: 500 })
    expect(field(wrapper, 'serpapi-saved').exists()).toBe(true)
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(field(wrapper, 'serpapi-saved').exists()).toBe(false)

    // Unsaved edits are dropped when the dialog opens on the section again.
    await field(wrapper, 'serpapi-key').find('input').setValue('typed but not saved')
    pressEscape()
    await open('serpapi')
    expect((field(wrapper, 'serpapi-key').find('input').element as HTMLInputElement).value).toBe('serp-key-1')

    await field(wrapper, 'serpapi-key').find('input').setValue('')
    await field(wrapper, 'serpapi-timeout').setValue('0')
    await click(wrapper, 'serpapi-save')
    expect(config.serpapiConfig).toEqual({ api_key: null, timeout: 60000 })
    expect(value(wrapper, 'serpapi-timeout')).toBe('60000')
    expect(shell!.keyring.has('serpapi.apiKey')).toBe(false)
    vi.useRealTimers()
  })
})

describe('WordPress section', () => {
  const site = (id: string, fields: Record<string, unknown> = {}) => ({
    id, name: '', siteUrl: `https://${id}.example`, username: 'editor', appPassword: `pw-${id}-secret`, defaultCategory: 1, verified: false, ...fields,
  })

  it('adds a first site as the active one, its address without blanks and trailing slashes', async () => {
    const { wrapper, store, open } = await setUp()
    await open('wordpress')
    expect(wrapper.find('[data-panel="wp-empty"]').text()).toContain('No WordPress sites configured')
    await click(wrapper, 'wp-add')
    expect(field(wrapper, 'wp-form-heading').text()).toBe('Add Site')
    await field(wrapper, 'wp-name').setValue('Blog')
    expect(field(wrapper, 'wp-form-heading').text()).toBe('Add Site')
    await field(wrapper, 'wp-url').setValue('  https://blog.example///  ')
    await field(wrapper, 'wp-password').find('input').setValue('abcd EFGH 1234')
    expect(field(wrapper, 'wp-password').find('input').attributes('type')).toBe('password')
    // Nothing reaches the settings before "Save Site".
    expect(store.appSettings.wpSites).toEqual([])
    await click(wrapper, 'wp-form-save')
    const [saved] = store.appSettings.wpSites
    expect(saved).toMatchObject({ name: 'Blog', siteUrl: 'https://blog.example', appPassword: 'abcd EFGH 1234', verified: false })
    expect(saved.id).toMatch(/^wp_\d+_[0-9a-z]{6}$/)
    expect(store.appSettings.wpActiveSiteId).toBe(saved.id)
    expect(wrapper.find('[data-site-id]').classes()).toContain('active')
    // The password lives in the keyring, not in the stored settings.
    const { appPassword: _password, ...withoutPassword } = saved
    await vi.waitFor(() => expect(stored().wpSites).toEqual([withoutPassword]))
  })

  it('edits a copy: cancelling drops the changes, saving replaces the site in place', async () => {
    const { wrapper, store, open } = await setUp({ stored: { wpSites: [site('a'), site('b'), site('c')], wpActiveSiteId: 'a' } })
    await open('wordpress')
    const cards = () => wrapper.findAll('[data-site-id]')
    expect(cards().map((c) => c.find('[data-field="wp-site-title"]').text())).toEqual(['https://a.example', 'https://b.example', 'https://c.example'])
    await cards()[1].find('[data-action="wp-edit"]').trigger('click')
    expect(field(wrapper, 'wp-form-heading').text()).toBe('Edit Site')
    await field(wrapper, 'wp-name').setValue('Changed')
    await click(wrapper, 'wp-form-cancel')
    expect(store.appSettings.wpSites[1].name).toBe('')
    // Editing does not select the card.
    expect(store.appSettings.wpActiveSiteId).toBe('a')

    await cards()[1].find('[data-action="wp-edit"]').trigger('click')
    await field(wrapper, 'wp-name').setValue('Shop')
    await click(wrapper, 'wp-form-save')
    expect(store.appSettings.wpSites.map((s) => s.name)).toEqual(['', 'Shop', ''])
    await cards()[2].trigger('click')
    expect(store.appSettings.wpActiveSiteId).toBe('c')
  })

  it('deletes a site only when confirmed; the first remaining one takes over as active', async () => {
    const confirm = vi.fn(() => false)
    vi.stubGlobal('confirm', confirm)
    const { wrapper, store, open } = await setUp({ stored: { wpSites: [site('a'), site('b'), site('c')], wpActiveSiteId: 'b' } })
    await open('wordpress')
    const deleteOf = (id: string) => wrapper.find(`[data-site-id="${id}"] [data-action="wp-delete"]`)
    await deleteOf('b').trigger('click')
    await flushPromises()
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete this site configuration?')
    expect(store.appSettings.wpSites).toHaveLength(3)
    confirm.mockReturnValue(true)
    await deleteOf('b').trigger('click')
    await flushPromises()
    expect(store.appSettings.wpSites.map((s) => s.id)).toEqual(['a', 'c'])
    expect(store.appSettings.wpActiveSiteId).toBe('a')
    await deleteOf('c').trigger('click')
    await deleteOf('a').trigger('click')
    await flushPromises()
    expect(store.appSettings).toMatchObject({ wpSites: [], wpActiveSiteId: '' })
    expect(wrapper.find('[data-panel="wp-empty"]').exists()).toBe(true)
    await vi.waitFor(() => expect(stored()).toMatchObject({ wpSites: [], wpActiveSiteId: '' }))
  })

  it('marks a site verified after a successful test and clears the mark when its credentials change', async () => {
    const { wrapper, store, shell, open } = await setUp({
      commands: { wp_verify_connection: () => ({ id: 1, name: 'Editor Name', slug: 'editor' }) },
      stored: { wpSites: [site('a')], wpActiveSiteId: 'a' },
    })
    await open('wordpress')
    await click(wrapper, 'wp-test')
    expect(callsOf(shell!.invoke, 'wp_verify_connection')).toEqual([
      { siteUrl: 'https://a.example', username: 'editor', appPassword: 'pw-a-secret' },
    ])
    expect(store.appSettings.wpSites[0].verified).toBe(true)
    expect(field(wrapper, 'wp-site-message').text()).toBe('Connected successfully, user: Editor Name')
    expect(wrapper.find('[data-site-id="a"] .qv-badge').text()).toBe('Verified')

    // In the form the mark goes as soon as the address, user or password is edited; the name does not matter.
    await click(wrapper, 'wp-edit')
    await field(wrapper, 'wp-name').setValue('Renamed')
    await field(wrapper, 'wp-user').setValue('someone-else')
    await click(wrapper, 'wp-form-save')
    expect(store.appSettings.wpSites[0]).toMatchObject({ name: 'Renamed', username: 'someone-else', verified: false })

    // A successful test from the form marks the form's copy; saving keeps it.
    await click(wrapper, 'wp-edit')
    await click(wrapper, 'wp-form-test')
    expect(field(wrapper, 'wp-form-message').text()).toBe('Connected successfully, user: Editor Name')
    expect(store.appSettings.wpSites[0].verified).toBe(false)
    await click(wrapper, 'wp-form-save')
    expect(store.appSettings.wpSites[0].verified).toBe(true)
  })

  it('keeps the mark off when the password changes during the test, and shows failures without the password', async () => {
    let finish: (value: unknown) => void = () => {}
    const answers: Array<() => unknown> = [
      () => new Promise((resolve) => (finish = resolve)),
      () => Promise.reject('连接验证失败: 401 {"code":"invalid_password","message":"pw-a-secret is wrong"}'),
    ]
    const { wrapper, store, open } = await setUp({
      commands: { wp_verify_connection: () => answers.shift()!() },
      stored: { wpSites: [site('a')], wpActiveSiteId: 'a' },
    })
    await open('wordpress')
    await click(wrapper, 'wp-edit')
    await click(wrapper, 'wp-form-test')
    expect(wrapper.find('[data-action="wp-form-test"]').attributes('disabled')).toBeDefined()
    await field(wrapper, 'wp-password').find('input').setValue('typed-meanwhile')
    finish({ name: 'Editor' })
    await flushPromises()
    await click(wrapper, 'wp-form-save')
    expect(store.appSettings.wpSites[0]).toMatchObject({ appPassword: 'typed-meanwhile', verified: false })

    store.appSettings.wpSites[0].appPassword = 'pw-a-secret'
    await click(wrapper, 'wp-test')
    const message = field(wrapper, 'wp-site-message')
    expect(message.text()).toBe('连接验证失败: 401 {"code":"invalid_password","message":"****** is wrong"}')
    expect(message.classes()).toContain('qv-result--error')
    expect(store.appSettings.wpSites[0].verified).toBe(false)
  })

  it("shows the command layer's own error while the verify command is missing", async () => {
    const { wrapper, open } = await setUp({ stored: { wpSites: [site('a')], wpActiveSiteId: 'a' } })
    await open('wordpress')
    await click(wrapper, 'wp-test')
    expect(field(wrapper, 'wp-site-message').text()).toBe('Command wp_verify_connection not found')
  })
})
