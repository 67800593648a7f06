import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import en from '../src/locales/en-US.json'
import { callsOf, installShell, type CommandTable } from './helpers/shell'
import { difficultyColours } from '../src/views/toolbox/linkKeywordDb'

const tasks = [
  { id: 5, base_url: 'https://a.test/', created_at: '1700000000', page_count: 12 },
  { id: 2, base_url: 'https://b.test/', created_at: '1600000000', page_count: 3 },
]

/** A back end keeping keyword metrics and one task's link rows, as the commands do. */
function backEnd() {
  const metrics = new Map<string, { keyword: string; volume: number; difficulty: number; source: string; last_updated: number }>()
  let rebuilt = false
  const commands: CommandTable = {
    get_crawl_history: () => tasks,
    get_keyword_metrics_list: ({ limit }) => [...metrics.values()].sort((a, b) => b.volume - a.volume).slice(0, limit as number),
    record_keyword_metrics: ({ items }) => {
      for (const [keyword, volume, difficulty, source] of items as [string, number, number, string][]) {
        if (!Number.isInteger(volume) || !Number.isInteger(difficulty)) throw 'invalid type: expected an integer'
        metrics.set(`${keyword}\u0000${source}`, { keyword, volume, difficulty, source, last_updated: 1 })
      }
      return null
    },
    get_link_db_summary: () => (rebuilt ? { total: 3, domains: 2, top: [['x.test', 2], ['y.test', 1]] } : { total: 0, domains: 0, top: [] }),
    get_backlinks_list: () =>
      rebuilt ? [{ id: 3, from_domain: 'a.test', to_url: 'https://x.test/p', to_domain: 'x.test', anchor: '', first_seen: 1 }] : [],
    rebuild_link_db: () => {
      rebuilt = true
      return null
    },
  }
  return commands
}

async function mountView(commands: CommandTable) {
  const shell = installShell(commands)
  const { default: LinkKeywordDb } = await import('../src/views/toolbox/LinkKeywordDb.vue')
  const i18n = createI18n({ legacy: false, locale: 'en-US', messages: { 'en-US': en } })
  const wrapper = mount(LinkKeywordDb, { global: { plugins: [i18n] } })
  await vi.waitFor(() => expect(callsOf(shell.invoke, 'get_keyword_metrics_list')).toHaveLength(1))
  await flushPromises()
  return { wrapper, shell }
}

const choose = async (wrapper: Awaited<ReturnType<typeof mountView>>['wrapper'], value: string) => {
  await wrapper.find('[data-field="link-db-task"]').setValue(value)
  await flushPromises()
  await flushPromises()
}

describe('link and keyword database view', () => {
  beforeEach(() => vi.resetModules())
  afterEach(() => delete window.__QUORVANE__)

  it('lists the tasks, asks for one, and shows an empty link database until it is rebuilt', async () => {
    const { wrapper, shell } = await mountView(backEnd())
    expect(wrapper.findAll('[data-field="link-db-task"] option').map((o) => o.text())).toEqual([
      '— Select —',
      '#5 · https://a.test/ (12 pages)',
      '#2 · https://b.test/ (3 pages)',
    ])
    expect(wrapper.find('[data-link-db-must-select]').exists()).toBe(true)
    expect(wrapper.find('[data-action="link-db-rebuild"]').attributes('disabled')).toBeDefined()

    await choose(wrapper, '5')
    expect(callsOf(shell.invoke, 'get_backlinks_list')).toEqual([{ taskId: 5, limit: 500 }])
    expect(wrapper.find('[data-link-db-total]').text()).toBe('0')
    expect(wrapper.find('[data-link-db-overview]').text()).toContain('No data')
    expect(wrapper.find('[data-link-db-no-details]').text()).toBe('No data. Click "Rebuild Link DB".')

    await wrapper.find('[data-action="link-db-rebuild"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-link-db-total]').text()).toBe('3'))
    expect(callsOf(shell.invoke, 'rebuild_link_db')).toEqual([{ taskId: 5 }])
    expect(wrapper.findAll('[data-link-db-domain]').map((r) => r.text())).toEqual(['x.test2', 'y.test1'])
    expect(wrapper.find('[data-link-db-link]').text()).toContain('x.test←a.test')

    await choose(wrapper, '')
    expect(wrapper.find('[data-link-db-must-select]').exists()).toBe(true)
    await choose(wrapper, '5')
    expect(wrapper.find('[data-link-db-domains]').text()).toBe('2')
  })

  it('adds a keyword, replacing the figures of the same keyword and source, and resets the form', async () => {
    const { wrapper, shell } = await mountView(backEnd())
    await choose(wrapper, '2')
    const add = async (keyword: string, volume: string, difficulty: string, source: string) => {
      await wrapper.find('[data-field="kw-keyword"]').setValue(keyword)
      await wrapper.find('[data-field="kw-volume"]').setValue(volume)
      await wrapper.find('[data-field="kw-difficulty"]').setValue(difficulty)
      await wrapper.find('[data-field="kw-source"]').setValue(source)
      await wrapper.find('form').trigger('submit')
      await flushPromises()
      await flushPromises()
    }
    await add('seo', '100', '30', '')
    expect(callsOf(shell.invoke, 'record_keyword_metrics')[0]).toEqual({ items: [['seo', 100, 30, 'manual']] })
    await add('seo', '200', '40', 'manual')
    await add('seo', '50', '60', 'gsc')
    const rows = () => wrapper.findAll('[data-link-db-metric]').map((r) => r.findAll('td').map((c) => c.text()))
    expect(rows()).toEqual([
      ['seo', '200', '40', 'manual'],
      ['seo', '50', '60', 'gsc'],
    ])
    expect((wrapper.find('[data-field="kw-source"]').element as HTMLInputElement).value).toBe('manual')
    expect((wrapper.find('[data-field="kw-volume"]').element as HTMLInputElement).value).toBe('0')

    // Nothing is sent for an entry that cannot be stored: each wrong field says why, and the
    // form keeps what was typed.
    const errors = () => wrapper.findAll('[data-field="kw-errors"] li').map((li) => [li.attributes('data-error-for'), li.text()])
    await add('', '1.5', '101', 'x')
    expect(errors()).toEqual([
      ['keyword', 'Enter a keyword.'],
      ['volume', 'Search volume must be a whole number of 0 or more.'],
      ['difficulty', 'Difficulty must be a whole number from 0 to 100.'],
    ])
    expect(wrapper.find('[data-field="kw-volume"]').attributes('aria-invalid')).toBe('true')
    await add('links', '', '-1', 'x')
    expect(errors().map(([field]) => field)).toEqual(['volume', 'difficulty'])
    expect(callsOf(shell.invoke, 'record_keyword_metrics')).toHaveLength(3)
    expect(rows()).toHaveLength(2)
    expect((wrapper.find('[data-field="kw-keyword"]').element as HTMLInputElement).value).toBe('links')
    await add('links', '7', '0', 'x')
    expect(errors()).toEqual([])
    expect(rows()).toHaveLength(3)
  })

  it('offers crawls made after the view was first shown once the task list is opened', async () => {
    const commands = backEnd()
    const { wrapper } = await mountView(commands)
    commands.get_crawl_history = () => [{ id: 9, base_url: 'https://new.test/', created_at: '1800000000', page_count: 4 }, ...tasks]
    await wrapper.find('[data-field="link-db-task"]').trigger('focus')
    await flushPromises()
    expect(wrapper.findAll('[data-field="link-db-task"] option').map((o) => o.text())[1]).toBe('#9 · https://new.test/ (4 pages)')
  })

  it('keeps an empty task list when the history cannot be read', async () => {
    const { wrapper } = await mountView({ ...backEnd(), get_crawl_history: () => Promise.reject('数据库未初始化') })
    expect(wrapper.findAll('[data-field="link-db-task"] option')).toHaveLength(1)
  })

  it('says beside the button why a rebuild was refused, and forgets it once a rebuild works', async () => {
    let readOnly = true
    const commands = backEnd()
    const rebuild = commands.rebuild_link_db
    const { wrapper } = await mountView({
      ...commands,
      rebuild_link_db: (args) => (readOnly ? Promise.reject('The database is read-only; changes cannot be saved') : rebuild(args)),
    })
    await choose(wrapper, '5')
    await wrapper.find('[data-action="link-db-rebuild"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="link-db-rebuild-error"]').text()).toBe(
      'Could not rebuild the link database: The database is read-only; changes cannot be saved',
    )
    readOnly = false
    await wrapper.find('[data-action="link-db-rebuild"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-field="link-db-rebuild-error"]').exists()).toBe(false)
    expect(wrapper.find('[data-link-db-total]').text()).toBe('3')
  })

  it.each([
    [29, '#1e7e34'],
    [30, '#b9770e'],
    [59, '#b9770e'],
    [60, '#c0392b'],
  ])('a difficulty of %i is drawn in %s', (difficulty, colour) => {
    expect(difficultyColours(difficulty).color).toBe(colour)
  })
})
