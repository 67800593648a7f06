// The general section's sub-tab, kept while the interface runs.
import { reactive } from 'vue'

export const generalSection = reactive({ tab: 'crawler' as 'crawler' | 'theme' })
