<?php

namespace App\Http\Requests;

use App\Modules\Post\Requests\PostStoreRequestBase;

class PostStoreRequest extends PostStoreRequestBase
{
}
