// The SEO panel's checks, one panel tab each.
export type SeoPanelTab = 'title' | 'description' | 'h1' | 'status_code'
