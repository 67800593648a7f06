// Start-up of the interface. The settings and the stored language are read when their modules
// are evaluated (the imports below), before anything here runs.
import { createApp } from 'vue'
import App from './App.vue'
import { i18n, loadInitialLocale, translate } from './app/localeLoader'
import { settingsReady } from './stores/settingsStore'
import { installGlobalErrorListeners, reportVueError } from './app/globalErrorBox'
import { installInputContextMenu } from './app/inputContextMenu'
import './styles/tokens.css'
import './styles/base.css'
import './styles/shell.css'

installGlobalErrorListeners()
installInputContextMenu(translate)

const languageLoaded = loadInitialLocale().catch((error: unknown) => {
  console.error('[i18n] 语言包加载失败，使用空消息启动:', error)
})

// Mount once the texts are there (or known to be missing) and the secret settings have been read
// from the protected storage, so that views start with them. A keyring that waits for its unlock
// prompt does not hold the window on its loading page for long: the secrets then fill in later.
const SECRETS_WAIT_MS = 5000
const secretsRead = Promise.race([settingsReady, new Promise((resolve) => setTimeout(resolve, SECRETS_WAIT_MS))])

Promise.allSettled([languageLoaded, secretsRead]).then(() => {
  const app = createApp(App)
  app.config.errorHandler = (error, _instance, info) => reportVueError(error, info)
  app.use(i18n)
  app.mount('#app')
})
